#pragma once
// Binary property lists made to hurt a reader: nested very deeply, or referring to
// their own objects so that they expand without end.

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::test {

namespace detail {

inline void appendBigEndian(std::string& out, std::uint64_t v, unsigned width)
{
    for (unsigned i = width; i-- > 0;)
        out += char((v >> (8 * i)) & 0xFF);
}

inline unsigned widthFor(std::uint64_t v)
{
    unsigned w = 1;
    while (w < 8 && (v >> (8 * w)) != 0)
        ++w;
    return w == 3 ? 4 : w > 4 ? 8 : w; // the widths a binary list uses: 1, 2, 4, 8
}

// A binary list of the given objects (each already encoded, references of refSize
// bytes), object 0 at the top.
inline std::string binaryList(const std::vector<std::string>& objects, unsigned refSize)
{
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(out.size());
        out += o;
    }
    const std::uint64_t table = out.size();
    const unsigned offsetSize = widthFor(table);
    for (auto o : offsets)
        appendBigEndian(out, o, offsetSize);
    out += std::string(6, '\0');
    out += char(offsetSize);
    out += char(refSize);
    appendBigEndian(out, objects.size(), 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, table, 8);
    return out;
}

} // namespace detail

// `levels` arrays (or dictionaries with the key "k"), each holding the next, around an empty array.
inline std::string nestedBinaryPropertyList(std::size_t levels, bool dictionaries = false)
{
    const std::size_t count = levels + 2; // the containers, the innermost array, the key
    const unsigned refSize = detail::widthFor(count);
    std::vector<std::string> objects;
    const std::uint64_t key = levels + 1;
    for (std::size_t i = 0; i < levels; ++i) {
        std::string o(1, char(dictionaries ? 0xD1 : 0xA1));
        if (dictionaries)
            detail::appendBigEndian(o, key, refSize);
        detail::appendBigEndian(o, i + 1, refSize);
        objects.push_back(o);
    }
    objects.push_back(std::string(1, char(0xA0)));
    objects.push_back("\x51k");
    return detail::binaryList(objects, refSize);
}

// An array that holds itself.
inline std::string selfHoldingBinaryPropertyList() { return detail::binaryList({std::string("\xA1\x00", 2)}, 1); }

// `levels` arrays, each holding the next twice: 2^levels objects once expanded.
inline std::string doublingBinaryPropertyList(unsigned levels)
{
    std::vector<std::string> objects;
    for (unsigned i = 0; i < levels; ++i)
        objects.push_back(std::string{char(0xA2), char(i + 1), char(i + 1)});
    objects.push_back(std::string(1, char(0xA0)));
    return detail::binaryList(objects, 1);
}

} // namespace orvane::test
