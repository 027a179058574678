#include "tracking/httpclient.h"

struct HttpClient::Impl {};

HttpClient::HttpClient(HttpLimits) : m_impl(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() = default;
QString HttpClient::Post(const QString&, const QStringList&) { return {}; }
QString HttpClient::Get(const QString&) { return {}; }
void HttpClient::Disconnect() {}
