/*
 * Forms the download path by plain concatenation, adding no separator itself.
 */
#include "update/updatecontext.h"

#include "update/updatenames.h"

QString UpdateContext::downloadDirectory() const {
    return applicationDirectory + QLatin1String(DownloadDirectoryName);
}
