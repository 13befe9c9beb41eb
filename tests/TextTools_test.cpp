// The text helpers' and the rounding's rules, case by case.
#include "base/TextTools.h"

#include <gtest/gtest.h>

#include "base/Rounding.h"

// Spaces may lead but tabs may not, and nothing may trail; "$", "x" and "0x" mark hex; a sign may
// come before the prefix. A value outside int32 gives the default, so "-$80000000" is INT32_MIN
// but "$FFFFFFFF" is refused.
TEST(TextTools, IntOrDefault)
{
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"640", 640},
        {"  640", 640},
        {"640 ", -1},
        {"\t640", -1},
        {"-5", -5},
        {"+7", 7},
        {"", -1},
        {"-", -1},
        {"$A", 10},
        {"xff", 255},
        {"X10", 16},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-$10", -16},
        {"$", -1},
        {"0x", -1},
        {"2147483647", 2147483647},
        {"2147483648", -1},
        {"-2147483648", int32_t(-2147483647 - 1)},
        {"-2147483649", -1},
        {"$7FFFFFFF", 2147483647},
        {"$FFFFFFFF", -1},
        {"-$80000000", int32_t(-2147483647 - 1)},
        {"640px", -1},
        {"1 2", -1},
        {"007", 7},
        {"99999999999999999999", -1},
    };
    // The text is printed in quotes so that empty or space-padded cases stay readable in a
    // failure.
    for (const Case& c : cases)
        EXPECT_EQ(IntOrDefault(c.text, -1), c.expected) << '"' << c.text << '"';
}

TEST(TextTools, TrimLowerSplit)
{
    EXPECT_EQ(TrimText(" \t 640 \r\n"), "640");
    EXPECT_EQ(TrimText("   "), "");
    // Only ASCII letters change, so the multibyte "Ü" stays as it is.
    EXPECT_EQ(LowerAscii("A.JPG/Über"), "a.jpg/Über");

    std::vector<std::string> parts{"old"};
    // The old contents are replaced, and a trailing comma yields an empty last part.
    SplitText(',', "1,2,", parts);
    EXPECT_EQ(parts, (std::vector<std::string>{"1", "2", ""}));
    SplitText(',', "abc", parts);
    EXPECT_EQ(parts, (std::vector<std::string>{"abc"}));
    SplitText(',', "", parts);
    EXPECT_EQ(parts, (std::vector<std::string>{""}));

    EXPECT_EQ(TrimTrailingChar("/photos//", '/'), "/photos");
    EXPECT_EQ(TrimTrailingChar("///", '/'), "");
}

TEST(Rounding, RoundEvenTiesToEven)
{
    // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2.
    EXPECT_EQ(RoundEven(2.5L), 2);
    EXPECT_EQ(RoundEven(3.5L), 4);
    EXPECT_EQ(RoundEven(-12.75L), -13);
    EXPECT_EQ(RoundEven(-2.5L), -2);
    EXPECT_EQ(RoundEven(0.49999999L), 0);
}

TEST(TextTools, FolderOfPath)
{
    EXPECT_EQ(FolderOfPath("/tools/prog"), "/tools");
    // A file at the root keeps "/" as its folder, while a bare name has none.
    EXPECT_EQ(FolderOfPath("/prog"), "/");
    EXPECT_EQ(FolderOfPath("prog"), "");
    EXPECT_EQ(FolderOfPath("a/b/c.bmp"), "a/b");
    EXPECT_EQ(FolderOfPath("/a/b/"), "/a/b");
}
