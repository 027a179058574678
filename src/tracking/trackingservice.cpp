/*
 * Chooses the TrackingService for the api setting and gives it the address setting that belongs to
 * it.
 */
#include "tracking/trackingservice.h"

#include "tracking/apitrackingservice.h"
#include "tracking/servicesettings.h"
#include "tracking/sitetrackingservice.h"
#include "tracking/tokentrackingservice.h"

std::unique_ptr<TrackingService> MakeTrackingService(const ServiceSettings& settings,
                                                     HttpClient& http) {
    if (settings.api == ServiceApi::TrackingToken)
        return std::make_unique<TokenTrackingService>(http, settings.tokenUrl);
    if (settings.api == ServiceApi::TrackingApi)
        return std::make_unique<ApiTrackingService>(http, settings.apiUrl);
    // The site is the fallback: an api value not matched above ends here.
    return std::make_unique<SiteTrackingService>(http, settings.host);
}
