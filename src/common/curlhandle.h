#pragma once

#include <curl/curl.h>

#include <memory>
#include <new>

// Owning handles for libcurl objects, so every path releases them.

struct CurlEasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using CurlEasyHandle = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlShareDeleter {
    void operator()(CURLSH* handle) const noexcept { curl_share_cleanup(handle); }
};
using CurlShareHandle = std::unique_ptr<CURLSH, CurlShareDeleter>;

struct CurlSlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// libcurl's global state, set up once per process before the first handle.
inline void EnsureCurlGlobalInit() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK)
        throw std::bad_alloc();
}

inline CurlEasyHandle MakeCurlEasy() {
    EnsureCurlGlobalInit();
    CurlEasyHandle handle(curl_easy_init());
    if (!handle)
        throw std::bad_alloc();
    return handle;
}

inline CurlShareHandle MakeCurlShare() {
    EnsureCurlGlobalInit();
    CurlShareHandle handle(curl_share_init());
    if (!handle)
        throw std::bad_alloc();
    return handle;
}

// Appends one line; the list keeps its own copy.
inline void CurlSlistAppend(CurlSlist& list, const char* line) {
    curl_slist* const head = curl_slist_append(list.get(), line);
    if (!head)
        throw std::bad_alloc();
    list.release();
    list.reset(head);
}
