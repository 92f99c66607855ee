#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "lib/strict_json/strict_json.h"

namespace strict_json {
namespace {

TEST(StrictJsonRead, AcceptsOneObjectAndRejectsEverythingElse) {
  struct Case {
    const char* text;
    bool readable;
  };
  const std::string deep_ok = std::string(kMaxDepth - 1, '[') + std::string(kMaxDepth - 1, ']');
  const std::string too_deep = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  const Case cases[] = {
      {R"({"a":"b"})", true},
      {" \t\r\n{\"a\":1} \n", true},
      {R"({})", true},
      {R"({"a":{"b":1},"c":{"b":2}})", true},           // equal keys in different objects
      {R"({"a":[{"k":1},{"k":2}]})", true},              // equal keys in array elements
      {R"({"a":1,"a":1})", false},                       // duplicate at the top
      {R"({"a":{"b":1,"b":2}})", false},                 // duplicate nested
      {R"({"a":[{"k":1,"k":1}]})", false},               // duplicate inside an array
      {R"({"a":1} x)", false},                           // trailing text
      {R"({"a":1}{"b":2})", false},                      // a second object
      {R"([1,2])", false},                               // not an object
      {R"("text")", false},
      {R"(null)", false},
      {R"()", false},
      {R"({"a":1,})", false},
      {R"({'a':1})", false},
      {R"({"a":1 /* c */})", false},                     // no comments
      {"{\"a\":\"\xff\"}", false},                        // invalid UTF-8
      {"{\"a\":\"\xc3\xa9\"}", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Object::parse(c.text).ok(), c.readable) << c.text;
  }
  EXPECT_FALSE(Object::parse(std::string("{\"a\":1}\0", 8)).ok()) << "a NUL after the object";
  EXPECT_TRUE(Object::parse("{\"a\":" + deep_ok + "}").ok()) << "the outer object is a level";
  EXPECT_FALSE(Object::parse("{\"a\":" + too_deep + "}").ok());
  EXPECT_EQ(Object::parse("[").error(), Error{});
}

TEST(StrictJsonRead, TypedGettersTellMissingFromWrongType) {
  auto parsed = Object::parse(
      R"({"s":"text","t":true,"u":18446744073709551615,"neg":-5,"f":1.0,"e":1e3,)"
      R"("big":18446744073709551616,"i":9223372036854775807,"over":9223372036854775808,)"
      R"("min":-9223372036854775808,"n":null,"o":{"x":"y"},"arr":["a","b"],"mixed":["a",1],)"
      R"("objs":[{"k":1},{"k":2}],"extra":{"ignored":[1,2,3]}})");
  ASSERT_TRUE(parsed.ok());
  const Object& o = parsed.value();

  EXPECT_EQ(o.string("s").value(), "text");
  EXPECT_EQ(o.boolean("t").value(), true);
  EXPECT_EQ(o.u64("u").value(), UINT64_MAX);
  EXPECT_EQ(o.i64("neg").value(), -5);
  EXPECT_EQ(o.i64("i").value(), INT64_MAX);
  EXPECT_EQ(o.i64("min").value(), INT64_MIN);
  EXPECT_EQ(o.object("o").value().string("x").value(), "y");
  EXPECT_EQ(o.strings("arr").value(), (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(o.objects("objs").value().size(), 2u);
  EXPECT_EQ(o.objects("objs").value()[1].u64("k").value(), 2u);

  struct Case {
    Error error;
    Error got;
  };
  const Error missing{ErrorKind::missing, "nope"};
  auto wrong = [](const char* key) { return Error{ErrorKind::wrong_type, key}; };
  const Case cases[] = {
      {missing, o.string("nope").error()},
      {missing, o.boolean("nope").error()},
      {missing, o.u64("nope").error()},
      {missing, o.i64("nope").error()},
      {missing, o.object("nope").error()},
      {missing, o.strings("nope").error()},
      {missing, o.objects("nope").error()},
      {wrong("u"), o.string("u").error()},
      {wrong("s"), o.boolean("s").error()},
      {wrong("neg"), o.u64("neg").error()},
      {wrong("f"), o.u64("f").error()},
      {wrong("e"), o.u64("e").error()},
      {wrong("big"), o.u64("big").error()},
      {wrong("f"), o.i64("f").error()},
      {wrong("over"), o.i64("over").error()},
      {wrong("n"), o.string("n").error()},
      {wrong("s"), o.object("s").error()},
      {wrong("mixed"), o.strings("mixed").error()},
      {wrong("arr"), o.objects("arr").error()},
      {wrong("o"), o.strings("o").error()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.error) << c.error.text();
  }
  EXPECT_EQ(missing.text(), "missing member \"nope\"");
  EXPECT_EQ(wrong("f").text(), "member \"f\" has the wrong type");
}

TEST(StrictJsonRead, NullAndAbsentMembersAreBothAbsent) {
  auto o = Object::parse(R"({"pending":null,"value":0})").value();
  EXPECT_TRUE(o.absent("pending"));
  EXPECT_TRUE(o.has("pending"));
  EXPECT_TRUE(o.absent("never"));
  EXPECT_FALSE(o.has("never"));
  EXPECT_FALSE(o.absent("value"));
}

TEST(StrictJsonRead, NestedObjectsOutliveTheirParent) {
  Object inner = [] {
    auto outer = Object::parse(R"({"a":{"b":{"c":"deep"}}})").value();
    return outer.object("a").value().object("b").value();
  }();
  EXPECT_EQ(inner.string("c").value(), "deep");
}

}  // namespace
}  // namespace strict_json
