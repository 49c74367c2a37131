// Every plane the band road delivers, pinned bit for bit: the SHA-256 of each plane of every accepted
// product, quality and media (and of the dye sets, input formats, settings and processor classes
// that reach the other generators and kernels) over a photograph-like picture made here and over
// kstprint's built-in test page. Speed work must leave every hash as it stands.
//
// The expected hashes live in pinned_planes.txt beside this file. To rewrite it from the engine as
// built (after a deliberate change of the output), run the program itself, not through ctest:
//   KST_PIN_RECORD=1 build/bin/KSTIMG02_pin_test
// A run with a test filter rewrites only the cases it runs and keeps the others.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "band_host.h"
#include "image.h"
#include "test_machine.h"
#include "test_pictures.h"

namespace {

// --- SHA-256 -------------------------------------------------------------------------------------

class Sha256 {
public:
  void Add(const BYTE* data, size_t size) {
    length_ += size;
    while (size > 0) {
      const size_t take = std::min(size, sizeof block_ - used_);
      std::memcpy(block_ + used_, data, take);
      used_ += take, data += take, size -= take;
      if (used_ == sizeof block_) Compress(), used_ = 0;
    }
  }
  std::string Hex() {
    const unsigned long long bits = 8ULL * length_;
    const BYTE one = 0x80;
    Add(&one, 1);
    const BYTE zero = 0;
    while (used_ != 56) Add(&zero, 1);
    BYTE tail[8];
    for (int at = 0; at < 8; ++at) tail[at] = static_cast<BYTE>(bits >> (56 - 8 * at));
    Add(tail, 8);
    std::string hex;
    char digits[9];
    for (uint32_t word : state_) {
      std::snprintf(digits, sizeof digits, "%08x", word);
      hex += digits;
    }
    return hex;
  }

private:
  static uint32_t Rotate(uint32_t value, int by) { return (value >> by) | (value << (32 - by)); }
  void Compress() {
    static constexpr uint32_t kRound[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = uint32_t{block_[4 * i]} << 24 | uint32_t{block_[4 * i + 1]} << 16 |
             uint32_t{block_[4 * i + 2]} << 8 | block_[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t v[8];
    std::memcpy(v, state_, sizeof v);
    for (int i = 0; i < 64; ++i) {
      const uint32_t s1 = Rotate(v[4], 6) ^ Rotate(v[4], 11) ^ Rotate(v[4], 25);
      const uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const uint32_t t1 = v[7] + s1 + choice + kRound[i] + w[i];
      const uint32_t s0 = Rotate(v[0], 2) ^ Rotate(v[0], 13) ^ Rotate(v[0], 22);
      const uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      std::memmove(v + 1, v, 7 * sizeof v[0]);
      v[4] += t1;
      v[0] = t1 + s0 + majority;
    }
    for (int i = 0; i < 8; ++i) state_[i] += v[i];
  }
  uint32_t state_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  BYTE block_[64] = {};
  size_t used_ = 0;
  unsigned long long length_ = 0;
};

// --- The pictures --------------------------------------------------------------------------------

const kstprint::Image& SmallPhoto() {
  static const kstprint::Image image = httest::PhotoPicture(389, 150);
  return image;
}

const kstprint::Image& SmallTestPage() {
  static const kstprint::Image image = kstprint::MakeTestPage(41, 40);
  return image;
}

// --- Expected hashes -----------------------------------------------------------------------------

bool Recording() {
  const char* value = std::getenv("KST_PIN_RECORD");
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// The file's lines by case: "<case> <what>", where what is "refused" or the planes' hashes.
class PinFile {
public:
  static PinFile& Get() {
    static PinFile file;
    return file;
  }
  const std::string* Find(const std::string& key) const {
    const auto found = lines_.find(key);
    return found == lines_.end() ? nullptr : &found->second;
  }
  void Set(const std::string& key, const std::string& value) {
    lines_[key] = value;
    changed_ = true;
  }
  ~PinFile() {
    if (!changed_) return;
    std::ofstream out(KST_PINNED_PLANES);
    out << "# SHA-256 of every plane the band road delivers, per case: written by\n"
           "#   KST_PIN_RECORD=1 build/bin/KSTIMG02_pin_test\n"
           "# (see pin_test.cpp). Each line: case, then refused or per plane rows:hash.\n";
    for (const auto& [key, value] : lines_) out << key << ' ' << value << '\n';
    std::printf("pinned planes written: %zu cases\n", lines_.size());
  }

private:
  PinFile() {
    std::ifstream in(KST_PINNED_PLANES);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const size_t space = line.find(' ');
      if (space != std::string::npos) lines_[line.substr(0, space)] = line.substr(space + 1);
    }
  }
  std::map<std::string, std::string> lines_;
  bool changed_ = false;
};

// --- One job --------------------------------------------------------------------------------------

struct PinCase {
  std::string name;
  std::vector<DyeDescriptor> dyes;
  DWORD product = 7;
  LONG quality = 1;
  DWORD media = 0;
  DWORD setting = 0;
  DWORD format = 1;
  DWORD slider = 2;
  WORD grayscale = 0;
  WORD inputResolution = 300;
  kst::ProcessorClass processor = kst::ProcessorClass::PentiumMMX;
};

// The picture as the host hands it over in the case's input format.
void FeedPicture(httest::BandHost& host, const kstprint::Image& picture, DWORD format) {
  host.rows.clear();
  host.planeRows.clear();
  if (format == 1) {
    // RGB 32 rows are made as they are fetched, into two buffers taken in turn (the engine compares
    // a row with the one before it): a whole letter page of them would not fit beside the sanitizer.
    host.rows.assign(2, std::vector<BYTE>(4u * picture.width, 0));
    auto fetched = std::make_shared<unsigned>(0);
    host.editInput = [&picture, fetched](PlaneDescriptor* rows) {
      const uint8_t* rgb = picture.Row(*fetched % picture.height);
      ++*fetched;
      BYTE* line = rows[0].data;
      for (unsigned x = 0; x < picture.width; ++x) std::memcpy(line + 4 * x + 1, rgb + 3 * x, 3);
    };
  }
  for (unsigned y = 0; y < picture.height && format != 1; ++y) {
    const uint8_t* rgb = picture.Row(y);
    if (format == 0) {
      for (int channel = 0; channel < 3; ++channel) {
        std::vector<BYTE> plane(picture.width);
        for (unsigned x = 0; x < picture.width; ++x) plane[x] = rgb[3 * x + channel];
        host.planeRows.push_back(std::move(plane));
      }
    } else {
      // A 6 x 6 x 6 colour cube; palette entries hold the channels in bytes 1 to 3.
      std::vector<BYTE> line(picture.width);
      for (unsigned x = 0; x < picture.width; ++x) {
        const int r = (rgb[3 * x] + 25) / 51, g = (rgb[3 * x + 1] + 25) / 51, b = (rgb[3 * x + 2] + 25) / 51;
        line[x] = static_cast<BYTE>(36 * r + 6 * g + b);
      }
      host.rows.push_back(std::move(line));
    }
  }
  for (DWORD index = 0; index < 256; ++index) {
    const DWORD r = index < 216 ? index / 36 * 51 : 255, g = index < 216 ? index / 6 % 6 * 51 : 255,
                b = index < 216 ? index % 6 * 51 : 255;
    host.palette[index] = r << 8 | g << 16 | b << 24;
  }
}

// Runs the picture through the case in bands of 64 rows and answers "refused" or, per delivered
// plane, the number of rows and the SHA-256 of their bytes.
std::string RunCase(const PinCase& pin, const kstprint::Image& picture) {
  httest::BandHost host;
  host.dyes = pin.dyes;
  host.format = pin.format;
  host.width = static_cast<WORD>(picture.width);
  host.inputResolution = pin.inputResolution;
  host.rowResolution = pin.dyes.size() == 1 ? pin.dyes[0].yResolution : pin.dyes[1].yResolution;
  FeedPicture(host, picture, pin.format);
  httest::ScopedWorld world;
  std::vector<DyeDescriptor> dyes = pin.dyes;
  HalftoneConfig config = httest::MakeConfig(dyes, pin.product, pin.quality, pin.media);
  config.inputFormat = pin.format;
  config.setting = pin.setting;
  config.slider = pin.slider;
  config.grayscale = pin.grayscale;
  config.xInputResolution = config.yInputResolution = pin.inputResolution;
  config.maxInputWidth = static_cast<WORD>(picture.width);
  HTCB callbacks = host.Callbacks();
  EXPECT_EQ(HTSetHTCB(world.get(), &callbacks, host.Client()), 0);
  if (HTSetConfiguration(world.get(), &config, host.Client()) != 0) return "refused";
  const DWORD method = world->method;
  EXPECT_EQ(HTStartJob(world.get(), host.Client()), 0) << pin.name;
  EXPECT_EQ(HTStartPage(world.get(), host.Client()), 0) << pin.name;
  std::vector<Sha256> hashes;
  std::vector<size_t> rows;
  for (unsigned y = 0; y < picture.height; y += 64) {
    const long fetches = static_cast<long>(std::min(64u, picture.height - y));
    const long result = HTHalfToneBand(world.get(), fetches, host.Client());
    EXPECT_EQ(result, 0) << pin.name << " band at row " << y;
    if (result != 0) return "failed";
    for (const auto& block : host.delivered) {
      if (hashes.size() < block.size()) hashes.resize(block.size()), rows.resize(block.size());
      for (size_t plane = 0; plane < block.size(); ++plane) {
        hashes[plane].Add(block[plane].data(), block[plane].size());
        ++rows[plane];
      }
    }
    host.delivered.clear();
    host.deliveredPlanes.clear();
    host.calls.clear();
  }
  EXPECT_EQ(HTEndPage(world.get(), host.Client()), 0) << pin.name;
  EXPECT_EQ(HTEndJob(world.get(), host.Client()), 0) << pin.name;
  std::string answer = "method" + std::to_string(method);
  for (size_t plane = 0; plane < hashes.size(); ++plane)
    answer += " " + std::to_string(rows[plane]) + ":" + hashes[plane].Hex();
  return answer;
}

// Runs every case over the picture and compares (or records) the answers.
void CheckCases(const std::vector<PinCase>& cases, const std::string& picture_name,
                const kstprint::Image& picture) {
  PinFile& file = PinFile::Get();
  // The picture itself is pinned first, so a changed picture is not taken for a changed engine.
  Sha256 input;
  input.Add(picture.rgb.data(), picture.rgb.size());
  const std::string picture_key = picture_name + "/picture";
  const std::string picture_hash =
      std::to_string(picture.width) + "x" + std::to_string(picture.height) + ":" + input.Hex();
  if (Recording()) {
    file.Set(picture_key, picture_hash);
  } else {
    const std::string* expected = file.Find(picture_key);
    ASSERT_NE(expected, nullptr) << picture_key << " is not pinned; see pin_test.cpp to record it";
    ASSERT_EQ(*expected, picture_hash) << "the picture " << picture_name << " itself changed";
  }
  int accepted = 0;
  // One machine per processor class: the configuration asks it which generator and kernels to take.
  std::unique_ptr<kst::test::FreshMachine> machine;
  kst::ProcessorClass processor = kst::ProcessorClass::Automatic;
  for (const PinCase& pin : cases) {
    if (machine == nullptr || pin.processor != processor) {
      machine.reset();
      kst::MachineConfig machine_config;
      machine_config.processor = processor = pin.processor;
      machine = std::make_unique<kst::test::FreshMachine>(machine_config);
    }
    const std::string key = picture_name + "/" + pin.name;
    const std::string got = RunCase(pin, picture);
    if (got != "refused") ++accepted;
    if (Recording()) {
      file.Set(key, got);
      continue;
    }
    const std::string* expected = file.Find(key);
    if (expected == nullptr) {
      ADD_FAILURE() << key << " is not pinned; see pin_test.cpp to record it";
      continue;
    }
    EXPECT_EQ(*expected, got) << key << ": planes differ from the pinned ones";
  }
  EXPECT_GT(accepted, 0) << picture_name << ": no case was accepted";
}

std::vector<DyeDescriptor> DriverDyes(DWORD product, WORD x, WORD y) {
  return product == 12 ? httest::SixDyes(x, y, x, y) : httest::FourDyes(x, y, x, y);
}

std::string Name(DWORD product, LONG quality, DWORD media) {
  return "p" + std::to_string(product) + "-q" + std::to_string(quality) + "-m" + std::to_string(media);
}

// Every product, quality and media with the driver's dyes at the input's resolution.
std::vector<PinCase> EveryMode() {
  std::vector<PinCase> cases;
  for (DWORD product : {6u, 7u, 10u, 12u}) {
    for (LONG quality = 0; quality < 3; ++quality) {
      for (DWORD media = 0; media < 17; ++media) {
        PinCase pin;
        pin.name = Name(product, quality, media);
        pin.dyes = DriverDyes(product, 300, 300);
        pin.product = product, pin.quality = quality, pin.media = media;
        cases.push_back(pin);
      }
    }
  }
  return cases;
}

// Per product and quality on plain media, the variants that reach the other paths: dyes twice and
// four times the input's resolution, black taller than the colours, dyes twice as wide as tall,
// multi-level dyes, the threshold matrix, the other input formats on both processor classes, the
// slider's ends, grayscale, black alone.
std::vector<PinCase> Variants() {
  using kst::ProcessorClass;
  struct Variant {
    const char* name;
    std::function<void(PinCase&)> apply;
  };
  const auto dyes = [](WORD kx, WORD ky, WORD cx, WORD cy, WORD k_levels = 2, WORD c_levels = 2) {
    return [=](PinCase& pin) {
      pin.dyes = pin.product == 12 ? httest::SixDyes(kx, ky, cx, cy) : httest::FourDyes(kx, ky, cx, cy);
      for (DyeDescriptor& dye : pin.dyes) dye.levels = dye.dyeType == 0 ? k_levels : c_levels;
    };
  };
  const Variant variants[] = {
      {"600", dyes(600, 600, 600, 600)},
      {"1200", dyes(1200, 1200, 1200, 1200)},
      {"tallblack", dyes(600, 600, 300, 300)},
      {"wide", dyes(600, 300, 600, 300)},
      {"widecolour", dyes(600, 600, 600, 300)},
      {"levels3", dyes(300, 300, 300, 300, 3, 3)},
      {"levels4", dyes(300, 300, 300, 300, 4, 4)},
      {"levels8", dyes(300, 300, 300, 300, 2, 8)},
      {"levels4-600", dyes(600, 600, 600, 600, 4, 4)},
      {"pattern", [](PinCase& pin) { pin.setting = 2; }},
      {"pattern-pentium",
       [](PinCase& pin) {
         pin.setting = 2;
         pin.processor = ProcessorClass::Pentium;
       }},
      {"pattern-wide",
       [=](PinCase& pin) {
         dyes(600, 300, 600, 300)(pin);
         pin.setting = 2;
       }},
      {"pattern-levels4",
       [=](PinCase& pin) {
         dyes(300, 300, 300, 300, 4, 4)(pin);
         pin.setting = 2;
       }},
      {"pattern-levels8",
       [=](PinCase& pin) {
         dyes(300, 300, 300, 300, 3, 8)(pin);
         pin.setting = 2;
       }},
      {"chunky", [](PinCase& pin) { pin.format = 0; }},
      {"chunky-pentium",
       [](PinCase& pin) {
         pin.format = 0;
         pin.processor = ProcessorClass::Pentium;
       }},
      {"chunky-600",
       [=](PinCase& pin) {
         dyes(600, 600, 600, 600)(pin);
         pin.format = 0;
       }},
      {"index8", [](PinCase& pin) { pin.format = 3; }},
      {"slider0", [](PinCase& pin) { pin.slider = 0; }},
      {"slider4", [](PinCase& pin) { pin.slider = 4; }},
      {"gray", [](PinCase& pin) { pin.grayscale = 1; }},
      {"black", [](PinCase& pin) { pin.dyes = httest::OneDye(300, 300); }},
      {"black-600-pattern",
       [](PinCase& pin) {
         pin.dyes = httest::OneDye(600, 600);
         pin.setting = 2;
       }},
  };
  std::vector<PinCase> cases;
  for (const Variant& variant : variants) {
    for (DWORD product : {6u, 7u, 10u, 12u}) {
      for (LONG quality = 0; quality < 3; ++quality) {
        PinCase pin;
        pin.product = product, pin.quality = quality;
        pin.dyes = DriverDyes(product, 300, 300);
        variant.apply(pin);
        pin.name = std::string(variant.name) + "/" + Name(product, quality, 0);
        cases.push_back(pin);
      }
    }
  }
  return cases;
}

class PinnedPlanes : public ::testing::Test {
protected:
  void SetUp() override { QVClearResourceOverrides(); }  // the shipped tables of this program
};

TEST_F(PinnedPlanes, PhotoInEveryMode) {
  CheckCases(EveryMode(), "photo", SmallPhoto());
}

TEST_F(PinnedPlanes, TestPageInEveryMode) {
  CheckCases(EveryMode(), "testpage", SmallTestPage());
}

TEST_F(PinnedPlanes, PhotoInEveryVariant) {
  CheckCases(Variants(), "photo", SmallPhoto());
}

TEST_F(PinnedPlanes, TestPageInEveryVariant) {
  CheckCases(Variants(), "testpage", SmallTestPage());
}

// The whole 600-dpi letter test page, mostly white, in each quality of each pen.
void CheckLetterTestPage(DWORD product) {
  static const kstprint::Image page = kstprint::MakeTestPage(600, 600);
  std::vector<PinCase> cases;
  for (LONG quality = 0; quality < 3; ++quality) {
    PinCase pin;
    pin.name = Name(product, quality, 0);
    pin.product = product, pin.quality = quality;
    pin.dyes = DriverDyes(product, 600, 600);
    pin.inputResolution = 600;
    cases.push_back(pin);
  }
  CheckCases(cases, "testpage600", page);
}

TEST_F(PinnedPlanes, LetterTestPageAt600DpiFourDyes) {
  CheckLetterTestPage(7);
}

TEST_F(PinnedPlanes, LetterTestPageAt600DpiSixDyes) {
  CheckLetterTestPage(12);
}

}  // namespace
