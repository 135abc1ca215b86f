/*
 * Exercises the message value conversions and their JSON form. toMessageValue turns absent into
 * null at any depth, and fromMessageValue turns null back into absent while keeping dictionary
 * keys. Parsing keeps integers, doubles and booleans apart, and it throws Failure on text that is
 * not JSON or that nests too deeply.
 */
#include "bridge/MessageJson.h"
#include "bridge/MessageValue.h"
#include "platform/Failure.h"

#include <gtest/gtest.h>

namespace tavelmoor {
namespace {

using Array = MessageValue::Array;
using Dictionary = MessageValue::Dictionary;
// A default-made value is the absent one, set apart from MessageValue::null() in the cases below.
const MessageValue absent;
const MessageValue null = MessageValue::null();

// The scalar, empty-container and null cases check that the walk changes nothing but absent
// values.
TEST(MessageValueTest, ToMessageValueTurnsEveryAbsentIntoNull) {
    const struct {
        MessageValue in;
        MessageValue out;
    } cases[] = {
        {absent, null},
        {Array{absent, 1}, Array{null, 1}},
        {Dictionary{{"k", absent}}, Dictionary{{"k", null}}},
        {Array{Dictionary{{"a", Array{absent}}}}, Array{Dictionary{{"a", Array{null}}}}},
        {Array{}, Array{}},
        {Dictionary{}, Dictionary{}},
        {null, null},
        {"text", "text"},
        {std::int64_t{7}, std::int64_t{7}},
        {2.5, 2.5},
        {true, true},
    };
    for (const auto& c : cases) {
        // Whole trees are compared, and the input's JSON labels a failing case.
        EXPECT_EQ(toMessageValue(c.in), c.out) << messageValueToJson(c.in);
    }
}

TEST(MessageValueTest, FromMessageValueTurnsEveryNullIntoAbsentAndKeepsKeys) {
    const struct {
        MessageValue in;
        MessageValue out;
    } cases[] = {
        {null, absent},
        {Array{null}, Array{absent}},
        {Dictionary{{"k", null}}, Dictionary{{"k", absent}}},
        {Dictionary{{"a", Array{Dictionary{{"b", null}}}}}, Dictionary{{"a", Array{Dictionary{{"b", absent}}}}}},
        {"text", "text"},
        {std::int64_t{7}, std::int64_t{7}},
        {false, false},
    };
    for (const auto& c : cases) {
        const MessageValue out = fromMessageValue(c.in);
        EXPECT_EQ(out, c.out) << messageValueToJson(c.in);
    }
    // Equality alone might not tell a kept key holding absent from a dropped key, so the key is
    // counted.
    EXPECT_EQ(fromMessageValue(Dictionary{{"k", null}}).asDictionary().count("k"), 1u);
}

TEST(MessageValueTest, JsonKeepsIntegersDoublesAndBooleansApart) {
    // 9007199254740993 is 2^53 + 1, which no double holds exactly, so an equal int64 shows the
    // integer never passed through a double. 18446744073709551615 lies beyond int64, so it becomes
    // a double.
    const MessageValue body = messageValueFromJson(
        R"({"id": 9007199254740993, "height": 70.30000305175781, "flag": true, "n": null, "whole": 5,
            "big": 18446744073709551615, "list": [1, "a", false]})");
    const auto& dictionary = body.asDictionary();
    EXPECT_EQ(dictionary.at("id"), MessageValue(std::int64_t{9007199254740993}));
    EXPECT_EQ(dictionary.at("height"), MessageValue(70.30000305175781));
    EXPECT_EQ(dictionary.at("flag"), MessageValue(true));
    EXPECT_TRUE(dictionary.at("n").isNull());
    EXPECT_TRUE(dictionary.at("whole").isInt());
    EXPECT_TRUE(dictionary.at("big").isDouble());
    EXPECT_EQ(dictionary.at("list"), MessageValue(Array{1, "a", false}));

    EXPECT_EQ(messageValueToJson(Array{true, std::int64_t{3}, 70.30000305175781, absent, "é"}),
              R"([true,3,70.30000305175781,null,"é"])");
    // The float 70.3 widened to double is printed with every digit needed to give that double
    // back, not as 70.3.
    EXPECT_EQ(messageValueToJson(static_cast<double>(static_cast<float>(70.3))), "70.30000305175781");
}

TEST(MessageValueTest, TextThatIsNotJsonFails) {
    EXPECT_THROW(messageValueFromJson("{"), Failure);
    EXPECT_THROW(messageValueFromJson(""), Failure);
}

// A page can send a body nested far deeper than any real one; it is refused, not followed down the
// stack until the process dies.
TEST(MessageValueTest, ValuesNestedTooDeeplyFail) {
    const auto nested = [](int depth, const std::string& open, const std::string& close) {
        std::string text;
        for (int i = 0; i < depth; ++i) {
            text += open;
        }
        text += "1";
        for (int i = 0; i < depth; ++i) {
            text += close;
        }
        return text;
    };
    // 200000 levels of arrays, or of dictionaries, must end in Failure, not in a stack overflow.
    EXPECT_THROW(messageValueFromJson(nested(200000, "[", "]")), Failure);
    EXPECT_THROW(messageValueFromJson(nested(200000, R"({"a":)", "}")), Failure);

    // 100 rounds of {"a":[ make 200 nested containers, and these still parse, so the depth limit
    // lies above them.
    const MessageValue ordinary = messageValueFromJson(nested(100, R"({"a":[)", "]}"));
    EXPECT_TRUE(ordinary.isDictionary());
}

} // namespace
} // namespace tavelmoor
