// The vision targets: the map and its accessors, the scale by model and as stored, the default
// template and a template that is set, all in a real settings file.
#include "base/utils.h"
#include "options/labeled_keys.h"
#include "store/settings.h"
#include "vision_fixture.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <utility>

namespace {

using visiton_map_test = vision_test;

TEST_F(visiton_map_test, the_ten_targets_exist_from_the_initialisation_to_the_clear) {
  start();
  EXPECT_EQ(visiton_footprint(), nullptr) << "an empty entry before the initialisation";
  bnw_visiton_init();
  // Accessors are listed as function pointers beside the name each must answer to, so a single
  // loop ties all three together: the accessor, the target's name and its settings key. For
  // visiton_footprint that means "footprint" and "visiton.footprint".
  const std::pair<std::shared_ptr<visiton_t> (*)(), const char*> targets[] = {
      {visiton_socket_cell, "socket_cell"}, {visiton_input_cell, "input_cell"}, {visiton_output_cell, "output_cell"},
      {visiton_identity, "identity"},       {visiton_footprint, "footprint"},   {visiton_ng_corner, "ng_corner"},
      {visiton_rally_point, "rally_point"}, {visiton_ref_point, "ref_point"},   {visiton_bare_nozzle, "bare_nozzle"},
      {visiton_cpk_mark, "cpk_mark"},
  };
  for (const auto& [accessor, name] : targets) {
    const std::shared_ptr<visiton_t> target = accessor();
    ASSERT_NE(target, nullptr) << name;
    EXPECT_EQ(target->name, name);
    EXPECT_EQ(target->template_key(), std::string("visiton.") + name);
  }
  // This reference is taken before the second initialisation and the clear, to show that both only
  // let go of the map's entry: a target still held elsewhere stays usable.
  const std::shared_ptr<visiton_t> held = visiton_footprint();
  bnw_visiton_reload();
  EXPECT_EQ(held->get_scale(), std::make_pair(0.025, 0.025)) << "loaded";
  bnw_visiton_init();
  // Comparing addresses is meaningful only because held keeps the old object alive; otherwise the
  // new target could be allocated at the same address.
  EXPECT_NE(visiton_footprint(), held) << "a new target replaces the old one";
  visiton_clear();
  EXPECT_EQ(visiton_footprint(), nullptr);
  EXPECT_EQ(held->name, "footprint") << "a holder keeps its target";
}

using visiton_scale_test = vision_test;

TEST_F(visiton_scale_test, without_a_stored_scale_the_model_gives_it) {
  // The suffix counts: tx50a shares the 0.025 of tx50, while tx50x has the 0.06 of tx20.
  const std::pair<const char*, double> models[] = {{"tx50", 0.025}, {"tx50a", 0.025}, {"tx20", 0.06}, {"tx50x", 0.06}};
  for (const auto& [model, scale] : models) {
    start(model);
    // The target is made by name alone, outside the map, and get_scale is the first call on it, so
    // it has to fetch the scale itself.
    visiton_t target("socket_cell");
    EXPECT_EQ(target.get_scale(), std::make_pair(scale, scale)) << model;
    // Each pass starts another machine within one test, so the card, the log and the settings are
    // shut down by hand before the next start.
    comizoa_uninit();
    log.reset();
    db_settings_close();
  }
  EXPECT_STREQ(model_facts_of(7).visiton_scale, "") << "an id without a row has no scale, which fails to load";
}

TEST_F(visiton_scale_test, a_pixel_offset_becomes_millimetres_axis_by_axis) {
  start("tx50");
  visiton_t target("footprint");
  // At 0.025 mm per pixel, 100 gives 2.5 and -40 gives -1.0: the offset is multiplied only, and
  // its sign is kept.
  EXPECT_EQ(target.to_mm(cv::Point2d(100, -40)), cv::Point2d(2.5, -1.0));
}

TEST_F(visiton_scale_test, a_set_scale_is_kept_as_given_and_stored_to_three_decimals) {
  start("tx50");
  visiton_t target("ref_point");
  // The target keeps the exact pair while the settings get the rounded text, so 0.0626 reads back
  // as 0.0626 until a reload and as 0.063 after it.
  target.set_scale(0.0626, 0.05);
  EXPECT_EQ(settings_get_string("ref_point.scale", ""), "0.063 0.050");
  EXPECT_EQ(target.get_scale(), std::make_pair(0.0626, 0.05));
  target.reload();
  EXPECT_EQ(target.get_scale(), std::make_pair(0.063, 0.05));
  EXPECT_EQ(visiton_t("ref_point").get_scale(), std::make_pair(0.063, 0.05)) << "another target of the name";
}

TEST_F(visiton_scale_test, a_stored_scale_is_two_numbers_between_one_blank_or_tab) {
  start("tx50");
  // Text after a second separator is ignored, but characters attached to a number are not: "0.1
  // 0.2 junk" gives 0.1 and 0.2, while "0.1 0.2mm" throws. A doubled or leading blank throws too,
  // as does a decimal comma.
  const struct {
    const char* text;
    std::optional<std::pair<double, double>> scale;
  } cases[] = {
      {"0.1 0.2", std::make_pair(0.1, 0.2)},
      {"0.1\t0.2", std::make_pair(0.1, 0.2)},
      {"1e-2 .5", std::make_pair(0.01, 0.5)},
      {"0.1 0.2 junk", std::make_pair(0.1, 0.2)},
      {"0.1  0.2", std::nullopt},
      {" 0.1 0.2", std::nullopt},
      {"0.1", std::nullopt},
      {"", std::nullopt},
      {"0.1 0.2e", std::nullopt},
      {"0.1 0.2+", std::nullopt},
      {"0.1 0.2mm", std::nullopt},
      {"0,1 0,2", std::nullopt},
  };
  visiton_t target("identity");
  // This pair occurs in no row, so a scale that was wrongly changed, or not loaded, can be told
  // from the expected one.
  target.set_scale(0.5, 0.25);
  for (const auto& c : cases) {
    // The text goes straight into the settings, and load_scale is called explicitly because
    // get_scale would go on returning the pair set above.
    settings_set_string("identity.scale", c.text);
    if (c.scale) {
      EXPECT_NO_THROW(target.load_scale()) << '"' << c.text << '"';
      EXPECT_EQ(target.get_scale(), *c.scale) << '"' << c.text << '"';
      // Puts the known pair back, so that a failing row is not compared with the scale of the row
      // before it. The settings entry this writes is replaced by the next row's text.
      target.set_scale(0.5, 0.25);
    } else {
      EXPECT_THROW(target.load_scale(), boost::bad_lexical_cast) << '"' << c.text << '"';
      // Both numbers must convert before either is taken: in "0.1 0.2e" the first is readable, yet
      // the old pair stays whole.
      EXPECT_EQ(target.get_scale(), std::make_pair(0.5, 0.25)) << "unchanged after \"" << c.text << '"';
    }
  }
}

using visiton_template_test = vision_test;

TEST_F(visiton_template_test, without_a_stored_template_a_dark_square_on_white_is_used) {
  start("tx50");
  visiton_t target("input_cell");
  const cv::Mat& templ = target.get_template();
  ASSERT_EQ(templ.size(), cv::Size(180, 180));
  // The type is asserted, not just expected, because the Vec3b reads below are valid only for
  // three 8-bit channels.
  ASSERT_EQ(templ.type(), CV_8UC3);
  // JPEG keeps the picture only nearly: the square from (16, 16) to (144, 144) and the white around it.
  const struct {
    int x;
    int y;
    bool dark;
  } points[] = {{80, 80, true}, {20, 20, true}, {140, 140, true}, {5, 5, false}, {170, 90, false}, {90, 170, false}};
  for (const auto& p : points) {
    // at takes the row first, hence y before x. The sampled points lie at least 4 pixels from the
    // square's edges, where JPEG blurs the most.
    const cv::Vec3b pixel = templ.at<cv::Vec3b>(p.y, p.x);
    for (int channel = 0; channel < 3; ++channel)
      EXPECT_NEAR(pixel[channel], p.dark ? 10 : 255, 12) << p.x << "," << p.y;
  }
  EXPECT_EQ(&target.get_template(), &templ) << "kept, not read again";
  EXPECT_EQ(target.get_scale(), std::make_pair(0.025, 0.025)) << "loaded with the template";
}

TEST_F(visiton_template_test, a_set_template_is_stored_for_every_label_and_survives_a_reload) {
  start("tx50");
  // Width and height differ, so swapped dimensions would show. The gradients stay within a byte,
  // at most 198 for c * 2 and 236 for r * 4, and change smoothly, which keeps the JPEG error
  // small.
  cv::Mat picture(60, 100, CV_8UC3);
  for (int r = 0; r < picture.rows; ++r)
    for (int c = 0; c < picture.cols; ++c) picture.at<cv::Vec3b>(r, c) = cv::Vec3b(c * 2, r * 4, 128);
  visiton_t target("bare_nozzle");
  target.set_template(picture);
  // Equal data pointers mean that no copy was made: a later write into picture would show in the
  // target's template as well.
  EXPECT_EQ(target.get_template().data, picture.data) << "the pixels are shared";
  const std::string stored = settings_get_string("visiton.bare_nozzle&*", "");
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(settings_get_string("visiton.bare_nozzle&" + machine_io_label_in_force(), ""), stored);

  target.reload();
  const cv::Mat reloaded = target.get_template();
  EXPECT_EQ(reloaded.size(), picture.size());
  EXPECT_EQ(reloaded.channels(), 3);
  // NORM_INF is the largest difference in any channel of any pixel, so a single bad spot fails the
  // check.
  EXPECT_LT(cv::norm(reloaded, picture, cv::NORM_INF), 40.0) << "the JPEG form of the picture";
  EXPECT_EQ(visiton_t("bare_nozzle").get_template().size(), picture.size()) << "another target of the name";
}

TEST_F(visiton_template_test, a_stored_text_that_is_no_picture_gives_an_empty_template) {
  start("tx50");
  visiton_t target("cpk_mark");
  // Valid base64 around bytes that are no picture: decoding gives an empty template and raises
  // nothing, unlike the malformed base64 at the end of this test.
  set_labeled_string(target.template_key(), base64_encode("not a picture"));
  target.load_template();
  EXPECT_TRUE(target.get_template().empty());
  set_labeled_string(target.template_key(), "");
  target.load_template();
  EXPECT_TRUE(target.get_template().empty());

  set_labeled_string(target.template_key(), "not*base64");
  EXPECT_EQ(raised_by([&] { target.load_template(); }), "1 invalid base64 text.");
}

}  // namespace
