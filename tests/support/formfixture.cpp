#include "formfixture.h"

FormFixture::FormFixture() {
    services.dialogs = &dialogs;
    const QString app = appDir();
    const QString desktop = desktopDir();
    services.applicationDirectory = [app] { return app; };
    services.desktopDirectory = [desktop] { return desktop; };
    services.screenSize = [] { return QSize(1920, 1080); };
    services.runSelfUpdate = [] { return false; };
    services.requestQuit = [] {};
    services.httpLimits.connectTimeout = std::chrono::milliseconds(2000);
    services.httpLimits.stallTimeout = std::chrono::milliseconds(2000);
    services.httpLimits.totalTimeout = std::chrono::milliseconds(5000);
}

TForm1& FormFixture::create() {
    form = std::make_unique<TForm1>(services);
    return *form;
}
