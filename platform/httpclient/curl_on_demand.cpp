// libcurl, opened at its first use rather than when the program starts: a
// run that never goes on the network (the early exits of the program) does
// not load libcurl and the many libraries it brings. Each function of the
// library the client calls is defined here and forwards to the library's own.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#undef curl_easy_setopt
#undef curl_easy_getinfo

#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

#include "platform/ustring.h"

namespace {

constexpr const char* kLibrary = "libcurl.so.4";

void* library()
{
    static void* handle = nullptr;
    static std::once_flag once;
    std::call_once(once, [] { handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL); });
    if (!handle) throw qx::Exception(qx::FromUtf8(std::string(kLibrary) + " cannot be loaded"));
    return handle;
}

// The library's own function of the name, with the type of `Ours`.
template <class Fn>
Fn real(const char* name)
{
    void* f = ::dlsym(library(), name);
    if (!f) throw qx::Exception(qx::FromUtf8(std::string(kLibrary) + " has no " + name));
    return reinterpret_cast<Fn>(f);
}

#define QX_CURL_REAL(name) static const auto fn = real<decltype(&::name)>(#name)

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags)
{
    QX_CURL_REAL(curl_global_init);
    return fn(flags);
}

CURL* curl_easy_init(void)
{
    QX_CURL_REAL(curl_easy_init);
    return fn();
}

// The option number tells the type of its one argument.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...)
{
    QX_CURL_REAL(curl_easy_setopt);
    va_list ap;
    va_start(ap, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        long v = va_arg(ap, long);
        rc = fn(curl, option, v);
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        curl_off_t v = va_arg(ap, curl_off_t);
        rc = fn(curl, option, v);
    } else {
        void* v = va_arg(ap, void*);
        rc = fn(curl, option, v);
    }
    va_end(ap);
    return rc;
}

// Every information kind takes a pointer to the result.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...)
{
    QX_CURL_REAL(curl_easy_getinfo);
    va_list ap;
    va_start(ap, info);
    void* out = va_arg(ap, void*);
    va_end(ap);
    return fn(curl, info, out);
}

CURLcode curl_easy_perform(CURL* curl)
{
    QX_CURL_REAL(curl_easy_perform);
    return fn(curl);
}

void curl_easy_cleanup(CURL* curl)
{
    QX_CURL_REAL(curl_easy_cleanup);
    fn(curl);
}

void curl_easy_reset(CURL* curl)
{
    QX_CURL_REAL(curl_easy_reset);
    fn(curl);
}

const char* curl_easy_strerror(CURLcode code)
{
    QX_CURL_REAL(curl_easy_strerror);
    return fn(code);
}

void curl_free(void* p)
{
    QX_CURL_REAL(curl_free);
    fn(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    QX_CURL_REAL(curl_slist_append);
    return fn(list, text);
}

void curl_slist_free_all(curl_slist* list)
{
    QX_CURL_REAL(curl_slist_free_all);
    fn(list);
}

CURLU* curl_url(void)
{
    QX_CURL_REAL(curl_url);
    return fn();
}

void curl_url_cleanup(CURLU* handle)
{
    QX_CURL_REAL(curl_url_cleanup);
    fn(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags)
{
    QX_CURL_REAL(curl_url_get);
    return fn(handle, what, part, flags);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags)
{
    QX_CURL_REAL(curl_url_set);
    return fn(handle, what, part, flags);
}

const char* curl_url_strerror(CURLUcode code)
{
    QX_CURL_REAL(curl_url_strerror);
    return fn(code);
}

curl_version_info_data* curl_version_info(CURLversion version)
{
    QX_CURL_REAL(curl_version_info);
    return fn(version);
}

}  // extern "C"
