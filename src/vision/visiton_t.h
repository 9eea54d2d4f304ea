// The vision targets: per vision scenario (but none) the template picture that the remote vision
// service looks for and the scale of the camera picture in millimetres per pixel, both kept in the
// settings store and loaded when first asked for. The ten targets live in one process-wide map by
// name, made and loaded by the machine initialisation (bnw_visiton_init, bnw_visiton_reload) and
// emptied by its uninitialisation (visiton_clear); users hold a target by shared pointer.
//
// Threads: the map and its accessors take the map's lock, never across a call out. A target has no
// lock of its own: it is loaded during the machine initialisation, before the windows and the
// programming interface use it, and afterwards only its template is replaced, by the training.
//
// Store: the scale as "%.3f %.3f" under "<name>.scale"; the template as the Base64 text of a JPEG
// file under the per-label key "visiton.<name>" (for the label in force over all labels). Without
// a stored scale the model's row gives it; without a stored template it is a white 180 x 180
// picture with a dark 128 x 128 square centred at (80, 80).
#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>

class visiton_t {
public:
  explicit visiton_t(std::string target_name);

  // The template, loaded first when absent.
  const cv::Mat& get_template();
  // Takes the image (its pixels are shared, not copied) and stores it as JPEG, Base64, under the
  // template key for all labels and for the label in force.
  void set_template(const cv::Mat& image);
  // (x, y), loaded first when absent.
  std::pair<double, double> get_scale();
  // Keeps (x, y) as given and stores it rounded to three decimals.
  void set_scale(double x, double y);
  // The pixel offset scaled by the scale, axis by axis.
  cv::Point2d to_mm(const cv::Point2d& offset);
  // load_template, then load_scale.
  void reload();
  // Reads the template; a stored text that decodes to no picture gives an empty image, one with a
  // character outside the Base64 alphabet raises BE_GENERIC "invalid base64 text.". Loads the
  // scale too when it is absent.
  void load_template();
  // Reads two numbers separated by one blank or tab (further fields are not looked at); an empty
  // field, a field that is no number as a whole, or fewer than two fields raise
  // boost::bad_lexical_cast and leave the scale as it was.
  void load_scale();
  // "visiton.<name>"
  std::string template_key() const;

  const std::string name;

private:
  std::string scale_key() const;

  std::optional<cv::Mat> m_template;
  std::optional<std::pair<double, double>> m_scale;
};

// Fills the rectangle, its corners rounded to whole pixels, with (10, 10, 10): the dark square of
// the placeholder pictures (the default template, the synthetic camera's pictures).
void fill_dark_square(cv::Mat& picture, const cv::RotatedRect& square);

// The ten targets, in the order bnw_visiton_init makes them: X(name).
#define VISITON_TARGETS(X) \
  X(socket_cell)           \
  X(input_cell)            \
  X(output_cell)           \
  X(identity)              \
  X(footprint)             \
  X(ng_corner)             \
  X(rally_point)           \
  X(ref_point)             \
  X(bare_nozzle)           \
  X(cpk_mark)

// A new target of each name in the map, replacing what was there; nothing is loaded.
void bnw_visiton_init();
// Reloads every target of the map, in name order.
void bnw_visiton_reload();
// Empties the map; a target goes when its last user lets it go.
void visiton_clear();

// visiton_<name>(): the target of the map under its name, or an empty pointer (and an empty entry
// made for it) before bnw_visiton_init and after visiton_clear.
#define VISITON_DECLARE_ACCESSOR(target) std::shared_ptr<visiton_t> visiton_##target();
VISITON_TARGETS(VISITON_DECLARE_ACCESSOR)
#undef VISITON_DECLARE_ACCESSOR
