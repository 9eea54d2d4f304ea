#include "ui/wx/page_view.h"

#include "ui/wx/layer_values.h"

#include <wx/webview.h>

namespace wx_internal {
namespace {

// The web view loads the layer's source under an address of its own, so that the load of the blank
// document that comes first is not taken for the page's.
constexpr const char* page_base = "file:///zubal/page";

}  // namespace

page_view::page_view(wxWindow* parent, int id) : m_view(wxWebView::New(parent, id)) {}

void page_view::show(const std::string& source, const std::string& address) {
  const std::string wanted = address.empty() ? source : address;
  if (wanted == m_loaded) return;
  m_loaded = wanted;
  m_ready = false;
  if (!address.empty()) m_view->LoadURL(wx_text(address));
  else m_view->SetPage(wx_text(source), page_base);
}

void page_view::reload() { m_view->Reload(); }

bool page_view::ready(const wxString& url) {
  if (!m_ready && url.StartsWith(page_base)) m_ready = true;
  return m_ready;
}

void page_view::set_elements(const std::map<std::string, std::string>& elements) {
  if (!m_ready) return;
  for (const auto& [id, html] : elements) {
    if (m_elements[id] == html) continue;
    m_elements[id] = html;
    m_view->RunScriptAsync(wx_text("document.getElementById(" + quoted(id) + ").innerHTML = " + quoted(html) + ";"));
  }
}

std::string page_view::quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') out += "\\n";
    else out += c;
  }
  return out + "\"";
}

}  // namespace wx_internal
