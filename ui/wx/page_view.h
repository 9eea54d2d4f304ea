// A page control: a web view that shows the layer's page, from its source or its address, and
// brings the page's elements up to date by script once the page has loaded.
#pragma once

#include <map>
#include <string>

#include <wx/string.h>

class wxWebView;
class wxWindow;

namespace wx_internal {

class page_view {
public:
  page_view(wxWindow* parent, int id);
  wxWebView* view() const { return m_view; }

  // Loads the source when it changed; an address replaces it when given.
  void show(const std::string& source, const std::string& address);
  void reload();
  // Whether the page has loaded, given the address of the load that has just ended.
  bool ready(const wxString& url);
  void set_elements(const std::map<std::string, std::string>& elements);

private:
  static std::string quoted(const std::string& text);

  wxWebView* m_view;
  std::string m_loaded;
  bool m_ready = false;
  std::map<std::string, std::string> m_elements;
};

}  // namespace wx_internal
