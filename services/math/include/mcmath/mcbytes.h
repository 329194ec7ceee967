// A compact binary form for accumulators that travel between the processes of one run: numbers
// as their native bytes (the processes run one build on one kind of machine; a document's
// header checks that), vectors as a length and their elements.
//
// An accumulator lists its fields once, in a template over the archive (Fields(archive, self)),
// and the writer and the reader walk that list: the two directions cannot drift apart. The
// reader never reads past its bytes nor allocates more than they can hold; after the first
// shortfall every read yields zeros and IsOK() stays false, so a caller checks once at the end.
#pragma once

#include "mccommon/mcexport.h"
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

MCSIM_PUBLIC_BEGIN

namespace MCMath_800 {

class MCByteWriter {
public:
    static constexpr bool kReading = false;

    //! Appends to `out` (borrowed).
    explicit MCByteWriter(std::vector<unsigned char>& out) : fOut(out) {}

    template <class T> std::enable_if_t<std::is_arithmetic<T>::value> operator()(const T& value) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        fOut.insert(fOut.end(), bytes, bytes + sizeof(T));
    }
    template <class T> void operator()(const std::vector<T>& values) {
        (*this)(static_cast<std::uint64_t>(values.size()));
        for (const T& v : values) {
            (*this)(v);
        }
    }

private:
    std::vector<unsigned char>& fOut;
};

class MCByteReader {
public:
    static constexpr bool kReading = true;

    //! Reads `size` bytes at `data` (borrowed).
    MCByteReader(const unsigned char* data, std::size_t size) : fpData(data), fSize(size) {}

    template <class T> std::enable_if_t<std::is_arithmetic<T>::value> operator()(T& value) {
        value = T();
        if (!fbOK || fSize - fAt < sizeof(T)) {
            fbOK = false;
            return;
        }
        std::memcpy(&value, fpData + fAt, sizeof(T));
        fAt += sizeof(T);
    }
    template <class T> void operator()(std::vector<T>& values) {
        std::uint64_t n = 0;
        (*this)(n);
        values.clear();
        // Every element takes at least one byte: a length beyond the bytes left is a lie.
        if (!fbOK || n > fSize - fAt) {
            fbOK = false;
            return;
        }
        values.resize(static_cast<std::size_t>(n));
        for (T& v : values) {
            (*this)(v);
        }
    }

    //! Every read so far found its bytes.
    bool IsOK() const { return fbOK; }
    //! Every byte was read.
    bool AtEnd() const { return fAt == fSize; }
    //! Marks the bytes as unusable (a value read does not fit its object).
    void Fail() { fbOK = false; }

private:
    const unsigned char* fpData;
    std::size_t fSize;
    std::size_t fAt = 0;
    bool fbOK = true;
};

} // namespace MCMath_800

MCSIM_PUBLIC_END
