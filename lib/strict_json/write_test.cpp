#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/strict_json/strict_json.h"

namespace strict_json {
namespace {

TEST(StrictJsonWrite, CompactMembersInTheCallersOrder) {
  Writer nested;
  nested.string("version", "1.2.3").u64("attempt", 2);
  const std::vector<std::string> list{"0.9", "1.0"};
  Writer e1, e2;
  e1.i64("k", -1);
  const std::vector<Writer> objs{e1, e2};
  Writer w;
  w.string("session", "abc")
      .string("auth_token", "t")
      .boolean("ok", false)
      .i64("neg", -7)
      .null("pending")
      .object("nested", nested)
      .strings("list", list)
      .objects("objs", objs);
  EXPECT_EQ(w.finish().value(),
            R"({"session":"abc","auth_token":"t","ok":false,"neg":-7,"pending":null,)"
            R"("nested":{"version":"1.2.3","attempt":2},"list":["0.9","1.0"],)"
            R"("objs":[{"k":-1},{}]})");
  EXPECT_EQ(Writer().finish().value(), "{}");
}

TEST(StrictJsonWrite, EscapesAndRefusesInvalidUtf8) {
  EXPECT_EQ(quote("a\"b\\c\n\t\x01/").value(), R"("a\"b\\c\n\t\u0001/")");
  EXPECT_EQ(quote("\xc3\xa9").value(), "\"\xc3\xa9\"");
  EXPECT_EQ(quote("\xff").error().kind, ErrorKind::not_encodable);

  Writer bad_value;
  bad_value.string("k", "\xc3");
  EXPECT_EQ(bad_value.finish().error().kind, ErrorKind::not_encodable);
  Writer bad_key;
  bad_key.boolean("\xc3", true);
  EXPECT_FALSE(bad_key.finish().ok());
  Writer outer;
  outer.object("inner", bad_value);
  EXPECT_FALSE(outer.finish().ok()) << "a nested failure fails the whole object";
  const std::vector<std::string> bad_list{"ok", "\xfe"};
  EXPECT_FALSE(Writer().strings("l", bad_list).finish().ok());
}

TEST(StrictJsonWrite, WhatIsWrittenReadsBack) {
  const std::string tricky = "line\nquote\" back\\ \xe2\x82\xac \x7f";
  Writer w;
  w.string("text", tricky).u64("n", 42);
  auto back = Object::parse(w.finish().value());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().string("text").value(), tricky);
  EXPECT_EQ(back.value().u64("n").value(), 42u);
}

}  // namespace
}  // namespace strict_json
