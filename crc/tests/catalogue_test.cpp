// SPDX-License-Identifier: MIT
// Every 16-bit model of the public CRC catalogue, and the parameter sets the library is known
// by, on the catalogues' check input "123456789".
#include "crc/tests/crc_reference.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using crc_test::Parameters;

constexpr uint8_t kCheckInput[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

struct Model {
  std::string name;
  Parameters parameters;
  uint16_t check;
};

// One model per line: name,poly,init,xorout,refin,refout,check; '#' lines and the header skipped.
std::vector<Model> read_catalogue(const std::string& path) {
  std::vector<Model> models;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test for the header.
    if (line.empty() || line[0] == '#' || line.rfind("name,", 0) == 0) continue;
    std::stringstream row(line);
    std::string name, poly, init, xorout, refin, refout, check;
    std::getline(row, name, ',');
    std::getline(row, poly, ',');
    std::getline(row, init, ',');
    std::getline(row, xorout, ',');
    std::getline(row, refin, ',');
    std::getline(row, refout, ',');
    std::getline(row, check, ',');
    const auto hex = [](const std::string& text) {
      // Base 16 takes digits with or without a 0x prefix. A field with no hex digits makes stoul
      // throw, so a malformed row fails the test rather than becoming a zero.
      return static_cast<uint32_t>(std::stoul(text, nullptr, 16));
    };
    // The file gives poly before init, while Parameters wants the initial value first, hence the
    // swap. A reflection column counts as on only when it is exactly "1".
    models.push_back({name,
                      {hex(init), hex(poly), hex(xorout), refin == "1", refout == "1"},
                      static_cast<uint16_t>(hex(check))});
  }
  return models;
}

uint16_t check_value(const Parameters& parameters) {
  crc_test::SwitchesOff restore;
  auto obj = crc_test::make_initialised_object();
  // Loading also writes both reflection switches, so no model inherits the setting of the one
  // before it.
  crc_test::load(obj.get(), parameters, kCheckInput);
  figResult(obj.get());
  return getResult(obj.get());
}

TEST(Catalogue, EveryModelGivesItsCheckValue) {
  const auto models = read_catalogue(FRAMECHECK_TEST_DATA "/crc16-catalogue.csv");
  // A file that cannot be opened yields an empty list, and the loop below would then pass without
  // checking a single model.
  ASSERT_EQ(models.size(), 31u) << "the catalogue file was not read whole";
  for (const Model& model : models) {
    EXPECT_EQ(check_value(model.parameters), model.check) << model.name;
  }
}

TEST(Catalogue, KnownParameterSetsIncludingUnnamedMixedReflections) {
  // The first four rows differ only in reflection, covering all four combinations. GENIBUS and
  // IBM-3740 differ only in the final XOR, so their results are complements: 0x29B1 ^ 0xFFFF =
  // 0xD64E.
  struct Row {
    Parameters parameters;
    uint16_t result;
    const char* name;
  } rows[] = {
      {{0xFFFF, 0x1021, 0xFFFF, false, false}, 0xD64E, "GENIBUS (the defaults)"},
      {{0xFFFF, 0x1021, 0xFFFF, true, true}, 0x906E, "IBM-SDLC"},
      {{0xFFFF, 0x1021, 0xFFFF, true, false}, 0x7609, "reflected in only"},
      {{0xFFFF, 0x1021, 0xFFFF, false, true}, 0x726B, "reflected out only"},
      {{0, 0x1021, 0, false, false}, 0x31C3, "XMODEM"},
      {{0xFFFF, 0x1021, 0, false, false}, 0x29B1, "IBM-3740"},
      {{0, 0x1021, 0, true, true}, 0x2189, "KERMIT"},
      {{0, 0x8005, 0, true, true}, 0xBB3D, "ARC"},
      {{0xFFFF, 0x8005, 0, true, true}, 0x4B37, "MODBUS"},
  };
  for (const Row& row : rows) EXPECT_EQ(check_value(row.parameters), row.result) << row.name;
}

}  // namespace
