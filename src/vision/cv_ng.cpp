#include "vision/cv_ng.h"

#include "base/botex.h"
#include "base/debug.h"
#include "net/peer_http.h"
#include "store/config.h"

#include <boost/algorithm/string/replace.hpp>
#include <curl/curl.h>
#include <boost/format.hpp>
#include <fmt/format.h>

#include <memory>
#include <mutex>

namespace {

std::mutex cv_request_lock;

// The body and header callback of the vision answer: a body past the limit stops the transfer.
constexpr auto cv_write_cb = &peer_collect;

std::string code_text(CURLcode code) {
  return (boost::format("CV ERROR: code: {%1%}, {%2%}") % static_cast<int>(code) % curl_easy_strerror(code)).str();
}

struct form_deleter {
  void operator()(curl_mime* form) const { curl_mime_free(form); }
};

class cv_exchange {
public:
  cv_exchange(CURL* handle, const std::string& url) : m_handle(handle), m_url(url) {}

  std::string run(const cv_bytes& capture, const cv_bytes& templ, const std::string& unique) {
    set(CURLOPT_URL, "URL", m_url.c_str());
    set(CURLOPT_FOLLOWLOCATION, "FOLLOWLOCATION", 1L);
    set(CURLOPT_MAXREDIRS, "MAXREDIRS", peer_redirect_limit);
    set(CURLOPT_REDIR_PROTOCOLS_STR, "REDIR_PROTOCOLS_STR", peer_redirect_protocols);
    set(CURLOPT_WRITEFUNCTION, "WRITEFUNCTION", cv_write_cb);
    set(CURLOPT_WRITEDATA, "WRITEDATA", &m_body);
    set(CURLOPT_HEADERFUNCTION, "HEADERFUNCTION", cv_write_cb);
    set(CURLOPT_HEADERDATA, "HEADERDATA", &m_header);
    set(CURLOPT_TIMEOUT, "TIMEOUT", cv_timeout_seconds);
    // The worker is not the only thread of the process: no time-out by alarm signal.
    set(CURLOPT_NOSIGNAL, "NOSIGNAL", 1L);
    set(CURLOPT_FAILONERROR, "FAILONERROR", 1L);

    const std::unique_ptr<curl_mime, form_deleter> form(build_form(capture, templ, unique));
    const CURLcode formed = curl_easy_setopt(m_handle, CURLOPT_MIMEPOST, form.get());
    if (formed != CURLE_OK) {
      BOT_LOG(fatal) << fmt::format("failed to curl_easy_setopt [{},{}]{}", static_cast<int>(formed),
                                    curl_easy_strerror(formed), m_url);
      BOT_THROW(BE_VISION, code_text(formed));
    }
    const CURLcode performed = curl_easy_perform(m_handle);
    // The handle outlives the form: it must not keep pointing at it.
    curl_easy_setopt(m_handle, CURLOPT_MIMEPOST, nullptr);
    if (performed != CURLE_OK) {
      BOT_LOG(error) << "curl_easy_perform body [" << m_body.text << "]";
      BOT_LOG(fatal) << fmt::format("failed to curl_easy_perform [{},{}]{}", static_cast<int>(performed),
                                    curl_easy_strerror(performed), m_url);
      BOT_THROW(BE_VISION, code_text(performed));
    }
    long status = 0;
    curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) answer_failure(performed);
    BOT_LOG(debug) << "raw header: " << m_header.text;
    BOT_LOG(debug) << "raw buffer: " << m_body.text;
    return m_body.text;
  }

private:
  template <typename T>
  void set(CURLoption option, const char* name, T value) {
    const CURLcode code = curl_easy_setopt(m_handle, option, value);
    if (code == CURLE_OK) return;
    BOT_LOG(fatal) << fmt::format("failed to set CURLOPT_{} [{},{}]{}", name, static_cast<int>(code),
                                  curl_easy_strerror(code), m_url);
    BOT_THROW(BE_VISION, code_text(code));
  }

  curl_mime* build_form(const cv_bytes& capture, const cv_bytes& templ, const std::string& unique) {
    curl_mime* form = curl_mime_init(m_handle);
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, "unique");
    curl_mime_data(part, unique.data(), unique.size());
    curl_mime_type(part, "text/plain");
    add_picture(form, "capture", "capture.jpg", capture);
    add_picture(form, "template", "template.jpg", templ);
    return form;
  }

  static void add_picture(curl_mime* form, const char* name, const char* file, const cv_bytes& bytes) {
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, name);
    curl_mime_filename(part, file);
    curl_mime_type(part, "image/jpeg");
    curl_mime_data(part, reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  // The transfer itself went well (the code is the library's own); the status line is in the
  // header text.
  [[noreturn]] void answer_failure(CURLcode code) {
    BOT_LOG(error) << "CURLcode: " << static_cast<int>(code);
    BOT_LOG(error) << "CURLstr: " << curl_easy_strerror(code);
    BOT_LOG(fatal) << fmt::format("failed to curl_easy_perform [{}]/{}", static_cast<int>(code), m_url);
    BOT_LOG(fatal) << "raw header (" << m_header.text.size() << "): \n" << m_header.text;
    BOT_LOG(debug) << "raw buffer:  length(" << m_body.text.size() << "): \n" << m_body.text;
    Json::Value info;
    info["info"] = "\nCV Server responsed with error message: " + m_header.text + "\n" + m_body.text + "\n";
    info["peer"] = cv_base_uri();
    BOT_THROW(BE_NETWORK, info);
  }

  CURL* m_handle;
  const std::string& m_url;
  peer_text m_body{cv_body_limit};
  // Header lines are bounded too; no sound answer comes near the body's limit with its head.
  peer_text m_header{cv_body_limit};
};

}  // namespace

std::string cv_base_uri() { return conf_cv_uri() + "/scenarios"; }

std::string cv_request_url(const std::string& base, const std::string& module) {
  std::string url = base;
  if (!module.empty() && module.front() != '/' && module.front() != '\\') url += '/';
  url += module;
  boost::replace_all(url, "\\", "/");
  return url;
}

CV_ng::CV_ng() = default;

CV_ng::~CV_ng() = default;

cv_call_result CV_ng::call(const std::string& module, const cv_bytes& capture, const cv_bytes& templ,
                           const std::string& unique) {
  try {
    return {request(cv_request_url(cv_base_uri(), module), capture, templ, unique), true};
  } catch (const botex& e) {
    return {botex_message(e), false};
  }
}

std::string CV_ng::request(const std::string& url, const cv_bytes& capture, const cv_bytes& templ,
                           const std::string& unique) {
  const std::lock_guard lock(cv_request_lock);
  BOT_LOG(debug) << "CV query: " << url;
  const peer_handle handle = peer_handle_make();
  if (!handle) {
    Json::Value info;
    info["info"] = "CV ERROR: curl == 0";
    info["peer"] = url;
    BOT_THROW(BE_NETWORK, info);
  }
  return cv_exchange(handle.get(), url).run(capture, templ, unique);
}
