/*
 * Builds the About box in two steps: a fixed template of positions and plain texts goes to the
 * base class, and OnInitDialog then fills in what is known only at run time, such as the build,
 * the model and the picture's path. OK has no handler here because the base class ends the dialog
 * by itself, while "More" runs the caller's callback and then closes the box.
 */
#include "ui/dialogs/about_dialog.h"

#include "base/build_info.h"
#include "base/locale.h"
#include "base/model.h"
#include "base/paths.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/format.hpp>

namespace {

constexpr const char* maker_site = "https://www.progent.example/";
constexpr const char* maker_company = "Progent Automation Co., Ltd.";

dialog_data about_template() {
  dialog_data data;
  data.caption = "About Zubal";
  data.size = {0, 0, 409, 283};
  // First, so that the other controls stay on top of it.
  data.controls[CAboutDlg::picture_control] = template_control(control_kind::picture, "", data.size);
  data.controls[id_ok] = template_control(control_kind::button, "OK", {352, 260, 50, 16});
  data.controls[CAboutDlg::version_control] = template_control(control_kind::text, "Version", {7, 225, 119, 8});
  data.controls[CAboutDlg::line_control] =
      template_control(control_kind::text, "Automated device programming", {7, 240, 119, 8});
  data.controls[CAboutDlg::link_control] = template_control(control_kind::link, "", {7, 262, 149, 14});
  data.controls[CAboutDlg::more_control] = template_control(control_kind::button, "More", {193, 262, 50, 14});
  // The right-aligned texts end at 252 + 150 = 402, in line with the OK button (352 + 50) and 7
  // units from the dialog's edge.
  control_state company = template_control(control_kind::text, "", {252, 240, 150, 8});
  company.right_aligned = true;
  data.controls[CAboutDlg::company_control] = company;
  control_state product = template_control(control_kind::text, "", {252, 225, 150, 8});
  product.right_aligned = true;
  data.controls[CAboutDlg::product_control] = product;
  return data;
}

}  // namespace

CAboutDlg::CAboutDlg(window_system& windows, renderer& shown, std::function<void()> more)
    : dialog_window(windows, shown, about_template()) {
  on_command(more_control, [this, more = std::move(more)] {
    more();
    // The callback may already have ended the window, hence the check. The close is posted, so
    // this handler returns before the window handles it. Without this->, windows would name the
    // constructor's parameter and not the method.
    if (exists()) this->windows().post(window(), wm_close);
  });
}

void CAboutDlg::OnInitDialog() {
  // For the picture, page holds the file to draw; for the link below it holds the address to open.
  control_of(picture_control).page = (path_system() / "resources" / "about.jpg").string();
  control_of(version_control).text =
      (boost::format("%s @ %s %s") % build_revision() % build_date() % build_time()).str();
  control_of(link_control).text = maker_site;
  control_of(link_control).page = maker_site;
  control_of(product_control).text = translate_format("{1}, Automated Programmer V{2}",
                                                      {boost::algorithm::to_upper_copy(machine_model_norm()), build_revision()});
  control_of(company_control).text = translate_format(maker_company, {});
}
