#pragma once

#include <QByteArray>
#include <QString>

// The pages of the tracking service double, as text (encode them for the wire).
namespace ServicePages {

// The whole result page for a number: navigation, forms and scripts around
// the result block (results, not found, error or warning).
QString ResultPage(const QString& number, bool declareCharset = true);
// The sign-in page; it holds "Авторизация". failedLogin adds the refusal.
QString SignInPage(bool declareCharset = true, bool failedLogin = false);
// The page after a successful sign-in.
QString WelcomePage();
// The cash-on-delivery text of the item (CR LF line ends).
QString CashOnDeliveryText(const QString& number);
// A page the service shows for its own failure.
QString ServerErrorPage();

// Encodes a page the way the service sends it.
QByteArray Windows1251(const QString& text);

} // namespace ServicePages
