/*
 * Checks alphanum_comp, the comparison behind the file listings, and the list sort built on it.
 * Fixed pairs state the rules, and a simple token-by-token model, Reference, then confirms them on
 * random texts whose digit runs are short enough for 64-bit numbers. For longer runs the model
 * cannot be used, so that test sorts the texts and checks that the order is consistent with
 * itself. Results are compared by sign, since the size of the returned number carries no meaning
 * here.
 */
#include <QdkHelperLib/QhlFileUtils.h>

#include "FilesRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{
int Sign(int v) { return (v > 0) - (v < 0); }

/* Reference order: the texts as sequences of tokens, a token being a digit run read as a number
 * (short runs only) or one byte; end < number < byte, numbers by value, bytes by value. */
struct Token
{
    int kind;   /* 1 number, 2 byte */
    unsigned long long value;
};

// Splits a text into comparable pieces: "x-09" becomes byte 'x', byte '-', number 9, so leading
// zeros vanish. std::stoull throws when a run exceeds 64 bits, which limits the texts this may be
// given.
std::vector<Token> Tokens(const std::string& s)
{
    std::vector<Token> out;
    for (size_t i = 0; i < s.size();)
    {
        // The cast matters for bytes above 127: passing a negative char to isdigit is undefined.
        if (isdigit((unsigned char)s[i]))
        {
            size_t j = i;
            while (j < s.size() && isdigit((unsigned char)s[j])) ++j;
            out.push_back({1, std::stoull(s.substr(i, j - i))});
            i = j;
        }
        else
            out.push_back({2, (unsigned char)s[i++]});
    }
    return out;
}

int Reference(const std::string& a, const std::string& b)
{
    std::vector<Token> ta = Tokens(a), tb = Tokens(b);
    for (size_t i = 0;; ++i)
    {
        // The end is tested before any token is read, so a text that is the beginning of another
        // sorts first, as "a" before "ab".
        if (i == ta.size()) return i == tb.size() ? 0 : -1;
        if (i == tb.size()) return 1;
        // Kind is decided before value, so a number precedes any byte: "7" comes before "-"
        // although '-' has the smaller character code.
        if (ta[i].kind != tb[i].kind) return ta[i].kind < tb[i].kind ? -1 : 1;
        if (ta[i].value != tb[i].value) return ta[i].value < tb[i].value ? -1 : 1;
    }
}

// Joins up to six pieces, each a digit run or a single character. Neighbouring pieces can merge
// into one run, so the longest run is 6 * maxDigits: 18 digits for 3, and 150 for 25.
std::string RandomText(std::mt19937& rng, int maxDigits)
{
    // Fourteen characters, hence the index range 0 to 13 below, which leaves out the terminating
    // zero.
    const char alphabet[] = "ab-.0123456789";
    std::string s;
    int n = std::uniform_int_distribution<int>(0, 6)(rng);
    for (int i = 0; i < n; ++i)
    {
        if (std::uniform_int_distribution<int>(0, 2)(rng) == 0)
        {
            int digits = std::uniform_int_distribution<int>(1, maxDigits)(rng);
            for (int d = 0; d < digits; ++d) s += char('0' + std::uniform_int_distribution<int>(0, 9)(rng));
        }
        else
            s += alphabet[std::uniform_int_distribution<int>(0, 13)(rng)];
    }
    return s;
}
}

TEST(NaturalOrder, PairsCompareAsDigitRunsByValue)
{
    struct Case
    {
        const char* left;
        const char* right;
        int sign;
    } cases[] = {
        {"x-9", "x-10", -1}, {"x-9", "x-09", 0}, {"a01b", "a1b", 0}, {"x-1", "x-a", -1}, {"x-.", "x-1", 1},
        {"B", "a", -1},      {"a", "ab", -1},    {"", "", 0},        {"", "a", -1},      {"a", "", 1},
        {"Master-0002", "Master-0010", -1},     {"7", "-", -1},      {"x-100", "x-99", 1},
        {"z0000000000000000000001", "z1", 0},   {"a\xff", "a\x01", 1},
    };
    // The table also fixes that bytes compare as unsigned ("a\xff" after "a\x01") and that case
    // counts ("B" before "a"). Each pair is tried both ways round, since a sort needs the reversed
    // call to give the opposite sign.
    for (const Case& c : cases)
    {
        EXPECT_EQ(Sign(alphanum_comp(c.left, c.right)), c.sign) << c.left << " vs " << c.right;
        EXPECT_EQ(Sign(alphanum_comp(c.right, c.left)), -c.sign) << c.right << " vs " << c.left;
    }
    /* Every overload answers the same. */
    std::string l = "x-9", r = "x-10";
    // Writable arrays, so that calls with char* arguments are resolved too, beside const char* and
    // std::string.
    char lc[] = "x-9", rc[] = "x-10";
    EXPECT_LT(alphanum_comp(l, r), 0);
    EXPECT_LT(alphanum_comp(l, rc), 0);
    EXPECT_LT(alphanum_comp(lc, r), 0);
    EXPECT_LT(alphanum_comp(lc, rc), 0);
    EXPECT_LT(alphanum_comp(l, "x-10"), 0);
    EXPECT_LT(alphanum_comp("x-9", r), 0);
    EXPECT_LT(alphanum_comp(static_cast<const char*>(lc), rc), 0);
    EXPECT_LT(alphanum_comp(lc, static_cast<const char*>(rc)), 0);
}

TEST(NaturalOrder, AgreesWithTokenOrderOnRandomTexts)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i)
    {
        std::string a = RandomText(rng, 3), b = RandomText(rng, 3);   /* runs stay below 19 digits */
        ASSERT_EQ(Sign(alphanum_comp(a, b)), Reference(a, b)) << a << " vs " << b;
    }
}

/* Runs far beyond 32 bits must still give a strict weak order: a sort then leaves every pair in
 * order, and equality is transitive. */
TEST(NaturalOrder, LongDigitRunsStayAConsistentOrder)
{
    std::mt19937 rng(11);
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) texts.push_back(RandomText(rng, 25));
    // Values at the 32-bit edges: 4294967296 would wrap to 0 and tie with "x-0", and 2147483648
    // would turn negative as a signed number and sort before it.
    texts.push_back("x-4294967296");
    texts.push_back("x-0");
    texts.push_back("x-2147483648");
    texts.push_back("x-4294967295");
    std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) { return alphanum_comp(a, b) < 0; });
    for (size_t i = 0; i + 1 < texts.size(); ++i)
        ASSERT_LE(alphanum_comp(texts[i], texts[i + 1]), 0) << texts[i] << " / " << texts[i + 1];
    // Neighbours in order do not prove transitivity, so each text is also compared with up to 39
    // after it. The window keeps this near 117,000 comparisons instead of about 4.5 million for
    // all pairs.
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size() && j < i + 40; ++j)
            ASSERT_LE(alphanum_comp(texts[i], texts[j]), 0) << texts[i] << " / " << texts[j];
    EXPECT_LT(alphanum_comp("x-4294967295", "x-4294967296"), 0);
    EXPECT_LT(alphanum_comp("x-0", "x-2147483648"), 0);
    // Twenty nines exceed even an unsigned 64-bit number, so the run has to be compared without
    // being converted to one.
    EXPECT_GT(alphanum_comp("x-99999999999999999999", "x-4294967296"), 0);
}

TEST(NaturalOrderDeathTest, NullTextsStopNamingTheArgument)
{
    // A typed null pointer picks the const char* overload; a bare nullptr would not say which one
    // is meant.
    const char* none = nullptr;
    EXPECT_DEATH(alphanum_comp(none, "a"), "failed: l, file ./QdkHelperLib/alphanum");
    EXPECT_DEATH(alphanum_comp("a", none), "failed: r, file ./QdkHelperLib/alphanum");
}

TEST(NaturalOrder, SortingAListIsTotalAndNatural)
{
    // Three spellings of 1 and two of 9 tie in natural order. Bytes settle them, so "x-001"
    // precedes "x-01" and "x-1" whatever the order of input.
    kArrayList list = filestest::MakeList({"x-10", "x-1", "x-01", "x-9", "x-a", "B", "a", "x-09", "x-001"});
    EXPECT_EQ(QhlSortFilesByAlphanum(list), kOK);
    /* Names equal in natural order come in byte order. */
    std::vector<std::string> expected = {"B", "a", "x-001", "x-01", "x-1", "x-09", "x-9", "x-10", "x-a"};
    EXPECT_EQ(filestest::Texts(list), expected);
    filestest::ReleaseList(list);
    EXPECT_EQ(QhlSortFilesByAlphanum(kNULL), kOK);
}
