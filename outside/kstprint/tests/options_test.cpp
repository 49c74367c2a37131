// The command line: what each option sets, what it refuses, and the defaults per product.
#include <gtest/gtest.h>

#include "options.h"

namespace kstprint {
namespace {

// One row of the table: the arguments given to ParseOptions, whether it must accept them and, for
// a refusal, a piece its error must contain.
struct Case {
  std::vector<std::string> args;
  bool ok;
  std::string error_part;  // for a refusal: part of the message
};

// Rows that are accepted check only the return value, not the fields. The rows show that
// "--product=6" works like "--product 6", and that "-" may appear once among the inputs but not
// twice.
TEST(KstprintOptions, ParsesAndRefusesByTable) {
  const Case cases[] = {
      {{}, true, ""},
      {{"--product", "12"}, true, ""},
      {{"--product=6"}, true, ""},
      {{"--product", "8"}, false, "--product: \"8\" is not one of 6, 7, 10, 12"},
      {{"--quality", "DRAFT"}, true, ""},
      {{"--quality", "fast"}, false, "best, normal, draft"},
      {{"--media", "glossy"}, true, ""},
      {{"--media", "16"}, true, ""},
      {{"--media", "17"}, false, "or a number 0 to 16"},
      {{"--setting", "pattern"}, true, ""},
      {{"--slider", "5"}, false, "--slider"},
      {{"--input-format", "index8"}, true, ""},
      {{"--input-format", "rgb24"}, false, "planes, rgb32, index8"},
      {{"--black-dpi", "1200x600"}, true, ""},
      {{"--black-dpi", "600x"}, false, "N or HxV"},
      {{"--colour-levels", "5"}, false, "2, 3, 4 or 8"},
      {{"--band-height", "0"}, false, "1 to 65534"},
      {{"--band-height"}, false, "--band-height needs a value"},
      {{"--grayscale=yes"}, false, "--grayscale takes no value"},
      {{"--colour"}, false, "unknown option --colour"},
      {{"-x"}, false, "unknown option -x"},
      {{"-", "a.png"}, true, ""},
      {{"-", "a.png", "-"}, false, "the standard input (-) holds one picture; give it once"},
  };
  for (const Case& test : cases) {
    // Each row gets a fresh PrintOptions, so settings from one row cannot carry into the next.
    PrintOptions options;
    std::string error;
    EXPECT_EQ(ParseOptions(test.args, options, error), test.ok) << ::testing::PrintToString(test.args);
    if (!test.ok) {
      // Only part of the message is matched, so the words around it can change without breaking
      // the row.
      EXPECT_NE(error.find(test.error_part), std::string::npos) << error;
    }
  }
}

// The named values map to numbers: quality "best" gives 0, media "transparency" gives 3, setting
// "scatter" gives 1 and slider "lightest" gives 4. Inputs placed between options ("a.png" first,
// "b.ppm" near the end) are kept in order.
TEST(KstprintOptions, ValuesLandInTheirFields) {
  PrintOptions options;
  std::string error;
  ASSERT_TRUE(ParseOptions(
      {"a.png",          "--product", "10",          "--quality", "best",         "--media",
       "transparency",   "--setting", "scatter",     "--slider",  "lightest",     "--grayscale",
       "--input-format", "rgb32",     "--input-dpi", "150",       "--colour-dpi", "600x300",
       "--band-height",  "7",         "--out",       "here",      "b.ppm",        "--unlock-tables"},
      options, error))
      << error;
  EXPECT_EQ(options.inputs, (std::vector<std::string>{"a.png", "b.ppm"}));
  EXPECT_EQ(options.product, 10u);
  EXPECT_EQ(options.quality, 0);
  EXPECT_EQ(options.media, 3u);
  EXPECT_EQ(options.setting, 1u);
  EXPECT_EQ(options.slider, 4u);
  EXPECT_TRUE(options.grayscale);
  EXPECT_EQ(options.format, InputFormat::Rgb32);
  // A single number N sets both axes, so "150" becomes {150, 150}, while "600x300" sets the two
  // axes apart.
  EXPECT_EQ(options.input_resolution, (Resolution{150, 150}));
  EXPECT_EQ(options.colour_resolution, (Resolution{600, 300}));
  EXPECT_EQ(options.band_height, 7u);
  EXPECT_EQ(options.output_folder, "here");
  EXPECT_TRUE(options.unlock_tables);
}

// CompleteOptions fills in resolutions that were left unset, based on the product. Input is
// 300x300 for each of the four products. Product 6 prints black at 300, product 7 prints black at
// 600 over 300 colour, and products 10 and 12 print both at 600.
TEST(KstprintOptions, ProductsGetTheirResolutionsAndOddLayoutsAreRefused) {
  struct Defaults {
    unsigned product;
    Resolution black, colour;
  };
  for (const Defaults& test : {Defaults{6, {300, 300}, {300, 300}}, Defaults{7, {600, 600}, {300, 300}},
                               Defaults{10, {600, 600}, {600, 600}}, Defaults{12, {600, 600}, {600, 600}}}) {
    PrintOptions options;
    options.product = test.product;
    std::string error;
    ASSERT_TRUE(CompleteOptions(options, error)) << error;
    EXPECT_EQ(options.input_resolution, (Resolution{300, 300}));
    EXPECT_EQ(options.black_resolution, test.black) << test.product;
    EXPECT_EQ(options.colour_resolution, test.colour) << test.product;
  }
  // Here the resolutions are set by hand. CompleteOptions refuses black below colour (300 against
  // 600), black at four times colour (1200 against 300), and black at twice colour when black has
  // 4 levels instead of 2.
  struct Refused {
    Resolution black, colour;
    unsigned black_levels;
    std::string error_part;
  };
  for (const Refused& test : {Refused{{300, 300}, {600, 600}, 2, "at least the colours'"},
                              Refused{{1200, 1200}, {300, 300}, 2, "or twice it"},
                              Refused{{600, 600}, {300, 300}, 4, "more than 2 levels"}}) {
    PrintOptions options;
    options.black_resolution = test.black;
    options.colour_resolution = test.colour;
    options.black_levels = test.black_levels;
    std::string error;
    EXPECT_FALSE(CompleteOptions(options, error));
    EXPECT_NE(error.find(test.error_part), std::string::npos) << error;
  }
}

// Help is checked only by looking for substrings. MediaName gives "not defined" for 13, even
// though --media accepts any number from 0 to 16.
TEST(KstprintOptions, HelpUsesTheSystemsNames) {
  const std::string help = HelpText();
  for (const char* name : {"\"Two PC Kastrel\"", "\"Vintrel\"", "\"Draft\"", "\"Kodak Media\"", "\"Pattern\"",
                           "\"Lightest\"", "\"RGB Chunky Row\"", "\"RGB 32\"", "\"RGB Index 8\"",
                           "--band-height", "--black-dpi", "HT_ErrBadState"})
    EXPECT_NE(help.find(name), std::string::npos) << name;
  EXPECT_STREQ(MediaName(1), "Old Special");
  EXPECT_STREQ(MediaName(13), "not defined");
  EXPECT_STREQ(ProductName(12), "Vintrel");
}

}  // namespace
}  // namespace kstprint
