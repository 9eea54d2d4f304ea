// The labeled keys on a real settings file: the all-labels key and the current label's key.
#include "options_fixture.h"

#include "options/labeled_keys.h"
#include "options/options.h"
#include "store/settings.h"

#include <gtest/gtest.h>

namespace {

TEST_F(options_test, labeled_writes_set_all_labels_and_the_current_one) {
  set_labeled_int("x", 5);
  EXPECT_EQ(settings_get_int64("x&*", 0), 5);
  EXPECT_EQ(settings_get_int64("x&S1", 0), 5);
  option_machine_io_label_set_value("S2");
  EXPECT_EQ(get_labeled_int("x", 0), 5);  // no key of its own: the value of all labels
  set_labeled_int("x", 7);
  option_machine_io_label_set_value("S1");
  EXPECT_EQ(get_labeled_int("x", 0), 5);  // its own key stays
  option_machine_io_label_set_value("S3");
  EXPECT_EQ(get_labeled_int("x", 0), 7);  // the value last written under any label
  EXPECT_EQ(get_labeled_int("never", -3), -3);

  option_machine_io_label_set_value("A&B");
  set_labeled_string("s&t", "v");
  EXPECT_EQ(settings_get_string("st&AB", ""), "v");
  EXPECT_EQ(settings_get_string("st&*", ""), "v");
  set_labeled_bool("b", true);
  EXPECT_EQ(settings_get_int64("b&AB", 0), 1);
  EXPECT_TRUE(get_labeled_bool("b", false));
  set_labeled_double("d", 0.25);
  EXPECT_EQ(get_labeled_double("d", 0.0), 0.25);
  settings_set_int64("wide&*", 0x1FFFFFFFFLL);
  EXPECT_EQ(get_labeled_int64("wide", 0), 0x1FFFFFFFFLL);
  EXPECT_EQ(get_labeled_int("wide", 0), -1);
  EXPECT_EQ(join_with_dot({"io", "S.1", "io"}), "io.S1.io");
  EXPECT_EQ(labeled_key("a&b", "*"), "ab&*");
  EXPECT_EQ(labeled_key("&&x&", "&L&1"), "x&L1");
  EXPECT_EQ(labeled_key("", ""), "&");
}

}  // namespace
