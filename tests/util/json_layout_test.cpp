#include <gtest/gtest.h>

#include "util/json_layout.hpp"

namespace veltrane {
namespace {

TEST(FormatReal, MatchesPythonRepr) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.5, "0.5"},       {1e-05, "1e-05"},       {1e+20, "1e+20"},
      {0.1 + 0.2, "0.30000000000000004"},         {100.0, "100.0"},
      {0.0001, "0.0001"}, {1e16, "1e+16"},        {1e15, "1000000000000000.0"},
      {-2.5, "-2.5"},     {0.0, "0.0"},           {-0.0, "-0.0"},
      {1.5e-7, "1.5e-07"}, {123456789.125, "123456789.125"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_real(c.value), c.text);
}

TEST(JsonLayout, WritesNestedValuesWithCrLfAndNoFinalLineEnd) {
  nlohmann::ordered_json v = nlohmann::ordered_json::object();
  v["b"] = nlohmann::ordered_json::array({1, 2});
  v["a"] = nlohmann::ordered_json::object();
  v["e"] = nlohmann::ordered_json::array();
  v["s"] = "攻击\"\\\n\x01";
  v["n"] = nullptr;
  EXPECT_EQ(dump_json_layout(v),
            "{\r\n    \"b\": [\r\n        1,\r\n        2\r\n    ],\r\n    \"a\": {},\r\n    \"e\": [],\r\n"
            "    \"s\": \"攻击\\\"\\\\\\n\\u0001\",\r\n    \"n\": null\r\n}");
  EXPECT_EQ(dump_json_layout(nlohmann::ordered_json::object()), "{}");
}

}  // namespace
}  // namespace veltrane
