#include "deflateblocks.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace {

constexpr int maxCodeLength = 15;
constexpr int litLenSymbols = 288;
constexpr int distanceSymbols = 32;
constexpr int codeLengthSymbols = 19;

// The extra bits that follow each length code (257 to 285) and each
// distance code (0 to 29).
constexpr std::uint8_t lengthExtraBits[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint8_t distanceExtraBits[] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr int endOfBlock = 256;
constexpr int lastLengthCode = 285;
constexpr int lastDistanceCode = 29;

// The lowest bits first, as deflate packs them. Past the end it reads zero
// bits, which position() still counts, so that a walk running off the end
// shows.
class BitReader
{
public:
    BitReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    // Leaves at least 56 bits in the buffer. False once it has gone more
    // than 8 bytes past the end, which no walk of a complete stream does.
    bool refill()
    {
        if (next_ + 8 <= size_) {
            const std::uint64_t word = qFromLittleEndian<quint64>(data_ + next_);
            // The bits loaded beyond the count belong to the bytes still
            // to come, which the next load puts at the same place.
            buffer_ |= word << count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
            return true;
        }
        for (; count_ <= 56; count_ += 8, ++next_) {
            if (next_ < size_)
                buffer_ |= std::uint64_t(data_[next_]) << count_;
        }
        return next_ <= size_ + 8;
    }
    std::uint64_t peek() const { return buffer_; }
    void skip(unsigned bits)
    {
        buffer_ >>= bits;
        count_ -= bits;
    }
    unsigned take(unsigned bits)
    {
        const unsigned value = unsigned(buffer_ & ((std::uint64_t(1) << bits) - 1));
        skip(bits);
        return value;
    }
    std::size_t position() const { return next_ * 8 - count_; }
    void skipToByte() { skip(count_ & 7); }
    // Moves to the start of a byte, dropping what was buffered.
    void seekByte(std::size_t byte)
    {
        next_ = byte;
        buffer_ = 0;
        count_ = 0;
    }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t next_ = 0;  // the next byte to load; past the end, zeros
    std::uint64_t buffer_ = 0;
    unsigned count_ = 0;    // bits in the buffer
};

enum class Alphabet { LitLen, Distance, CodeLength };

// What one table entry says about the code that the next bits start. The
// bits to skip come lowest, so that the shift that skips them takes the
// entry as it is: the walk's every step waits on that shift.
namespace entry {
constexpr std::uint32_t skipMask = 0xFF;             // bits of the code and its extra bits
constexpr std::uint32_t literal = 1u << 8;
constexpr std::uint32_t endOfBlock = 1u << 9;
constexpr std::uint32_t length = 1u << 10;           // a length code: a distance code follows
constexpr std::uint32_t distance = 1u << 11;
constexpr std::uint32_t codeLength = 1u << 12;
// The root's bits are skipped, and the code's entry is in a subtable.
constexpr std::uint32_t subtable = 1u << 13;
constexpr unsigned valueShift = 16;                  // the symbol, or where the subtable starts
}

// A canonical Huffman code, decoded by one look-up of the next 10 bits and,
// for longer codes, one more of the 5 bits after them. An entry of 0 marks
// bits that start no code (a code may be incomplete) or a symbol that must
// not occur.
class HuffmanTable
{
public:
    static constexpr unsigned rootBits = 10;

    // False when the lengths make no prefix code (too many short codes).
    bool build(const std::uint8_t* lengths, int symbols, Alphabet alphabet)
    {
        int counts[maxCodeLength + 1] = {};
        for (int s = 0; s < symbols; ++s)
            ++counts[lengths[s]];
        counts[0] = 0;
        int left = 1;
        for (int len = 1; len <= maxCodeLength; ++len) {
            left = 2 * left - counts[len];
            if (left < 0)
                return false;
        }
        unsigned next[maxCodeLength + 1];
        unsigned code = 0;
        for (int len = 1; len <= maxCodeLength; ++len) {
            code = (code + unsigned(counts[len - 1])) << 1;
            next[len] = code;
        }
        unsigned reversed[litLenSymbols];
        for (int s = 0; s < symbols; ++s)
            reversed[s] = lengths[s] ? reverse(next[lengths[s]]++, lengths[s]) : 0;
        // A complete code fills every entry, so only an incomplete one
        // needs its entries cleared first; the root entries that will lead
        // to subtables are cleared either way.
        const bool complete = left == 0;
        if (!complete)
            root_.fill(0);
        for (int s = 0; s < symbols; ++s) {
            if (lengths[s] > rootBits)
                root_[reversed[s] & (rootSize - 1)] = 0;
        }
        unsigned subtables = 0;
        for (int s = 0; s < symbols; ++s) {
            const unsigned len = lengths[s];
            if (len == 0)
                continue;
            if (len <= rootBits) {
                const std::uint32_t e = makeEntry(unsigned(s), len, alphabet);
                for (unsigned i = reversed[s]; i < rootSize; i += 1u << len)
                    root_[i] = e;
                continue;
            }
            std::uint32_t& root = root_[reversed[s] & (rootSize - 1)];
            if (!(root & entry::subtable)) {
                root = entry::subtable | rootBits | (subtables << subBits) << entry::valueShift;
                if (!complete)
                    std::fill_n(sub_.begin() + std::ptrdiff_t(subtables << subBits), subSize, 0);
                ++subtables;
            }
            const std::uint32_t e = makeEntry(unsigned(s), len - rootBits, alphabet);
            const unsigned base = root >> entry::valueShift;
            for (unsigned i = reversed[s] >> rootBits; i < subSize; i += 1u << (len - rootBits))
                sub_[base + i] = e;
        }
        return true;
    }

    // The entry of the code that `in` is at. A code longer than the root's
    // bits has those skipped here, and its entry counts the rest.
    std::uint32_t decode(BitReader& in) const
    {
        const std::uint32_t e = root_[in.peek() & (rootSize - 1)];
        if (!(e & entry::subtable))
            return e;
        in.skip(rootBits);
        return sub_[(e >> entry::valueShift) + (in.peek() & (subSize - 1))];
    }

private:
    // `bits`: of the code, as far as this entry's table is concerned.
    static std::uint32_t makeEntry(unsigned symbol, unsigned bits, Alphabet alphabet)
    {
        unsigned extra = 0;
        std::uint32_t kind = 0;
        switch (alphabet) {
        case Alphabet::LitLen:
            if (symbol < endOfBlock) {
                kind = entry::literal;
            } else if (symbol == endOfBlock) {
                kind = entry::endOfBlock;
            } else if (symbol <= lastLengthCode) {
                kind = entry::length;
                extra = lengthExtraBits[symbol - endOfBlock - 1];
            }
            break;
        case Alphabet::Distance:
            if (symbol <= lastDistanceCode) {
                kind = entry::distance;
                extra = distanceExtraBits[symbol];
            }
            break;
        case Alphabet::CodeLength:
            kind = entry::codeLength;
        }
        return kind ? kind | (bits + extra) | symbol << entry::valueShift : 0;
    }

    // The code's bits in the order they are read, lowest first.
    static unsigned reverse(unsigned code, unsigned len)
    {
        static const auto byteReversed = [] {
            std::array<std::uint8_t, 256> table{};
            for (unsigned b = 0; b < 256; ++b) {
                for (unsigned i = 0; i < 8; ++i)
                    table[b] |= std::uint8_t(((b >> i) & 1) << (7 - i));
            }
            return table;
        }();
        return (unsigned(byteReversed[code & 0xFF]) << 8 | byteReversed[(code >> 8) & 0xFF]) >> (16 - len);
    }

    static constexpr unsigned rootSize = 1u << rootBits;
    static constexpr unsigned subBits = maxCodeLength - rootBits;
    static constexpr unsigned subSize = 1u << subBits;

    std::array<std::uint32_t, rootSize> root_;
    // At most one subtable per symbol with a code longer than the root's.
    std::array<std::uint32_t, litLenSymbols * subSize> sub_;
};

struct FixedCodes
{
    HuffmanTable litLen;
    HuffmanTable distance;

    FixedCodes()
    {
        std::uint8_t lengths[litLenSymbols];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + litLenSymbols, 8);
        litLen.build(lengths, litLenSymbols, Alphabet::LitLen);
        std::fill(lengths, lengths + distanceSymbols, 5);
        distance.build(lengths, distanceSymbols, Alphabet::Distance);
    }
};

class BlockWalker
{
public:
    BlockWalker(const unsigned char* data, std::size_t size)
        : in_(data, size)
        , limit_(size * 8)
    {
    }

    bool walk(LastBlock* last)
    {
        for (;;) {
            in_.refill();
            const std::size_t header = in_.position();
            const bool isLast = in_.take(1);
            bool ok;
            switch (in_.take(2)) {
            case 0: ok = skipStored(); break;
            case 1: ok = skipCodes(fixedCodes().litLen, fixedCodes().distance); break;
            case 2: ok = readDynamicCodes() && skipCodes(litLen_, distance_); break;
            default: ok = false;
            }
            const std::size_t end = in_.position();
            if (!ok || end > limit_)
                return false;
            if (isLast) {
                last->headerBit = header;
                last->endBit = end;
                return end + 8 > limit_;  // nothing after it but the padding
            }
        }
    }

private:
    static const FixedCodes& fixedCodes()
    {
        static const FixedCodes codes;
        return codes;
    }

    bool skipStored()
    {
        in_.skipToByte();
        in_.refill();
        const unsigned length = in_.take(16);
        const unsigned complement = in_.take(16);
        if (length != (~complement & 0xFFFF))
            return false;
        const std::size_t end = in_.position() + std::size_t(length) * 8;
        if (end > limit_)
            return false;
        in_.seekByte(end / 8);
        return true;
    }

    bool readDynamicCodes()
    {
        static constexpr std::uint8_t order[codeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                  11, 4,  12, 3, 13, 2, 14, 1, 15};
        in_.refill();
        const int litLenCount = int(in_.take(5)) + 257;
        const int distanceCount = int(in_.take(5)) + 1;
        const int codeLengthCount = int(in_.take(4)) + 4;
        if (litLenCount > lastLengthCode + 1 || distanceCount > lastDistanceCode + 1)
            return false;
        std::uint8_t lengths[litLenSymbols + distanceSymbols] = {};
        for (int i = 0; i < codeLengthCount; ++i) {
            in_.refill();
            lengths[order[i]] = std::uint8_t(in_.take(3));
        }
        if (!codeLengths_.build(lengths, codeLengthSymbols, Alphabet::CodeLength))
            return false;

        const int total = litLenCount + distanceCount;
        for (int i = 0; i < total;) {
            in_.refill();
            const std::uint32_t e = codeLengths_.decode(in_);
            if (!(e & entry::codeLength))
                return false;
            in_.skip(e & entry::skipMask);
            const unsigned symbol = e >> entry::valueShift;
            if (symbol < 16) {
                lengths[i++] = std::uint8_t(symbol);
                continue;
            }
            std::uint8_t value = 0;
            int repeat;
            if (symbol == 16) {
                if (i == 0)
                    return false;
                value = lengths[i - 1];
                repeat = 3 + int(in_.take(2));
            } else if (symbol == 17) {
                repeat = 3 + int(in_.take(3));
            } else {
                repeat = 11 + int(in_.take(7));
            }
            if (i + repeat > total)
                return false;
            std::fill_n(lengths + i, repeat, value);
            i += repeat;
        }
        if (in_.position() > limit_ || lengths[endOfBlock] == 0)
            return false;
        std::uint8_t distanceLengths[distanceSymbols] = {};
        std::copy_n(lengths + litLenCount, distanceCount, distanceLengths);
        std::fill(lengths + litLenCount, lengths + litLenSymbols, 0);
        return litLen_.build(lengths, litLenSymbols, Alphabet::LitLen)
               && distance_.build(distanceLengths, distanceSymbols, Alphabet::Distance);
    }

    // Runs through the codes of one block up to its end-of-block code. A
    // refill leaves 56 bits: enough for a literal and the code after it
    // with its extra bits (35 at most), or for a length and a distance code
    // with theirs (48).
    bool skipCodes(const HuffmanTable& litLen, const HuffmanTable& distance)
    {
        // On a copy of the reader, which the compiler keeps in registers:
        // the member would be stored back after every byte read, as bytes
        // may alias anything.
        BitReader in = in_;
        bool ok = true;
        for (;;) {
            if (!in.refill()) {
                ok = false;
                break;
            }
            std::uint32_t e = litLen.decode(in);
            in.skip(e & entry::skipMask);
            if (e & entry::literal) {
                e = litLen.decode(in);
                in.skip(e & entry::skipMask);
                if (e & entry::literal)
                    continue;
                if (!in.refill()) {
                    ok = false;
                    break;
                }
            }
            if (e & entry::length) {
                const std::uint32_t d = distance.decode(in);
                in.skip(d & entry::skipMask);
                if (d & entry::distance)
                    continue;
                ok = false;
                break;
            }
            ok = (e & entry::endOfBlock) != 0;
            break;
        }
        in_ = in;
        return ok;
    }

    BitReader in_;
    const std::size_t limit_;
    HuffmanTable codeLengths_;
    HuffmanTable litLen_;
    HuffmanTable distance_;
};

}

bool findLastBlock(const unsigned char* data, std::size_t size, LastBlock* last)
{
    // The tables are too large for a worker thread's stack to take lightly.
    const auto walker = std::make_unique<BlockWalker>(data, size);
    return walker->walk(last);
}

bool leaveStreamOpen(PieceBytes* stream)
{
    LastBlock last;
    if (!findLastBlock(stream->data(), stream->size(), &last))
        return false;
    (*stream)[last.headerBit / 8] &= static_cast<unsigned char>(~(1u << (last.headerBit % 8)));
    const unsigned used = last.endBit % 8;
    if (used == 0)
        return true;
    // An empty stored block: three zero header bits where the data ends, the
    // zero bits that fill the byte, then its length 0 and that length's
    // complement.
    stream->back() &= static_cast<unsigned char>((1u << used) - 1);
    stream->resize((last.endBit + 3 + 7) / 8, 0);
    stream->insert(stream->end(), {0x00, 0x00, 0xFF, 0xFF});
    return true;
}
