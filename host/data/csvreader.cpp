/*
 * The CSV record reader and the guess of a file's separator. ReadRecord runs a byte state machine
 * over a buffer that Fill refills from the stream. Next, Peek, AppendRun and TakeWholeLine all
 * move the same fPos/fEnd cursor and fLine counter. ReadRecordViews first tries TakeWholeLine,
 * which splits an unquoted record that lies whole in the buffer without copying, and otherwise
 * falls back to ReadRecord. GuessSeparator cuts a sample from ReadSeparatorSample to whole rows,
 * has EvenFieldCount read it with each candidate through a CsvReader of its own, then lets
 * LookWithChosenSeparator add hints read with the winner.
 */
#include "data/csvreader.h"

#include "common/hosterror.h"
#include "data/inputlimits.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace MCHost {

namespace {

//! The character shown in a message: printable ASCII as itself, anything else in hex.
std::string Describe(int c) {
    // Control bytes and bytes 0x7f and above are shown in hex, so a newline appears as "byte
    // 0x0a".
    if (c >= 0x20 && c < 0x7f) {
        return std::string("'") + static_cast<char>(c) + "'";
    }
    static const char kHex[] = "0123456789abcdef";
    return std::string("byte 0x") + kHex[(c >> 4) & 0xf] + kHex[c & 0xf];
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

//! The sample without a last row that its end may have cut off.
std::string_view WholeRows(const std::string& sample) {
    std::string_view rows(sample);
    // A sample shorter than the limit is the whole file and keeps its last row; a full one is cut
    // after its last line end, and is empty when it has none.
    if (sample.size() >= kSeparatorSampleBytes) {
        const std::size_t end = rows.find_last_of("\n\r");
        rows = end == std::string_view::npos ? std::string_view() : rows.substr(0, end + 1);
    }
    return rows;
}

//! The header's number of fields when `delimiter` splits every sampled row into as many;
//! 0 when a row has another number. A malformed record ends the sample where it starts.
std::size_t EvenFieldCount(std::string_view rows, char delimiter) {
    std::istringstream in{std::string(rows)};
    // No decimal comma here, so cells keep their commas for LookWithChosenSeparator's check.
    CsvReader reader(in, "", delimiter);
    std::vector<std::string> header;
    std::vector<std::string> cells;
    try {
        if (!reader.ReadRecord(header)) {
            return 0;
        }
        // A row whose count differs makes the candidate fail. A header of one field returns 1,
        // which GuessSeparator never takes as a find.
        for (int r = 0; r < kSeparatorSampleRows && reader.ReadRecord(cells); ++r) {
            if (cells.size() != header.size()) {
                return 0;
            }
        }
    } catch (const HostError&) {
        // The sample may end inside a quoted field; what came before still counts.
    }
    return header.size();
}

//! Fills the parts of `guess` that read the sample with the chosen separator.
void LookWithChosenSeparator(std::string_view rows, SeparatorGuess& guess) {
    std::istringstream in{std::string(rows)};
    CsvReader reader(in, "", guess.fDelimiter);
    std::vector<std::string> cells;
    try {
        if (!reader.ReadRecord(cells)) {
            return;
        }
        // With delimiter ',' and header "a;b", the header reads as one field holding ';', so
        // fInOneFieldHeader becomes ';'.
        if (cells.size() == 1) {
            for (char c : kSeparatorCandidates) {
                if (c != guess.fDelimiter && cells[0].find(c) != std::string::npos) {
                    guess.fInOneFieldHeader = c;
                    break;
                }
            }
        }
        for (int r = 0; r < kSeparatorSampleRows && reader.ReadRecord(cells); ++r) {
            for (const std::string& cell : cells) {
                // Only the first such cell is kept, and the scan stops there.
                if (IsDecimalCommaNumber(cell)) {
                    guess.fDecimalCommaCell = std::string(TrimBlanks(cell));
                    return;
                }
            }
        }
    } catch (const HostError&) {
        // As in EvenFieldCount.
    }
}

} // namespace

bool IsDecimalCommaNumber(std::string_view text) {
    text = TrimBlanks(text);
    const std::size_t n = text.size();
    std::size_t i = 0;
    // A single leading sign is allowed; the loop below takes digits and at most one comma, so
    // "1,2,3" stops at its second comma and fails the final i == n check.
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    bool comma = false;
    for (; i < n; ++i) {
        if (IsDigit(text[i])) {
            ++digits;
        } else if (text[i] == ',' && !comma) {
            comma = true;
        } else {
            break;
        }
    }
    // "12" (no comma) and "," (no digits) are refused here; "-3,14" passes with three digits and
    // one comma.
    if (!comma || digits == 0) {
        return false;
    }
    // An exponent needs at least one digit after its optional sign: "1,5e" fails, "1,5e-3" passes.
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < n && IsDigit(text[i])) {
            ++i;
        }
        if (i == start) {
            return false;
        }
    }
    return i == n;
}

SeparatorGuess GuessSeparator(const std::string& sample, std::string_view candidates) {
    const std::string_view rows = WholeRows(sample);
    SeparatorGuess guess;
    guess.fDelimiter = candidates.empty() ? ',' : candidates.front();
    // Starting at 1 means a candidate must split the header into two or more fields. The strict >
    // means an earlier candidate wins a tie: for "a;b;c", ',' gives 1 and ';' gives 3, so ';' is
    // chosen.
    std::size_t best = 1;
    for (char c : candidates) {
        const std::size_t n = EvenFieldCount(rows, c);
        if (n > best) {
            best = n;
            guess.fDelimiter = c;
            guess.fbFound = true;
        }
    }
    LookWithChosenSeparator(rows, guess);
    return guess;
}

std::string ReadSeparatorSample(const std::string& path) {
    std::error_code ec;
    // The error_code overload does not throw; a missing file or a pipe yields an empty sample.
    if (!std::filesystem::is_regular_file(path, ec)) {
        return std::string();
    }
    std::ifstream in(path, std::ios::in | std::ios::binary);
    std::string sample(kSeparatorSampleBytes, '\0');
    in.read(sample.data(), static_cast<std::streamsize>(sample.size()));
    // The string is shrunk to the bytes actually read, so a file smaller than the sample is
    // returned whole.
    sample.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    return sample;
}

std::string SeparatorName(char delimiter) {
    return delimiter == '\t' ? std::string("tab") : "'" + std::string(1, delimiter) + "'";
}

CsvReader::CsvReader(std::istream& in, std::string fileName, char delimiter, bool decimalComma)
    : fpBuf(in.rdbuf()), fFileName(std::move(fileName)), fDelimiter(delimiter),
      fbDecimalComma(decimalComma), fMaxFields(InputLimits::Get().fMaxFieldsPerRecord) {
    // The byte-order mark EF BB BF; anything else at the start is data and stays unread.
    if (fpBuf && fpBuf->sgetc() == 0xEF) {
        // sgetc only peeked at the first byte. The position is saved so that a partial mark such
        // as EF 41 can be put back as data.
        const auto start = fpBuf->pubseekoff(0, std::ios::cur, std::ios::in);
        char mark[3] = {0, 0, 0};
        const std::streamsize got = fpBuf->sgetn(mark, 3);
        if (got == 3 && static_cast<unsigned char>(mark[1]) == 0xBB &&
            static_cast<unsigned char>(mark[2]) == 0xBF) {
            // The mark is counted as fetched, so GetBytesRead includes it.
            fBytesFetched = 3;
        } else {
            fpBuf->pubseekpos(start, std::ios::in);
        }
    }
}

bool CsvReader::Fill() {
    if (!fpBuf) {
        return false;
    }
    // The buffer is allocated on the first fill, not in the constructor.
    if (fvBuffer.empty()) {
        fvBuffer.resize(kBufferBytes);
    }
    const std::streamsize got =
        fpBuf->sgetn(fvBuffer.data(), static_cast<std::streamsize>(fvBuffer.size()));
    // At the end of the input fPos and fEnd stay equal, so each later Next or Peek returns -1
    // again.
    if (got <= 0) {
        return false;
    }
    fPos = 0;
    fEnd = static_cast<std::size_t>(got);
    fBytesFetched += static_cast<std::uint64_t>(got);
    return true;
}

void CsvReader::PointDecimalCommas(std::vector<std::string>& fields, std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i) {
        std::string& field = fields[i];
        const std::size_t comma = field.find(',');
        if (comma != std::string::npos && IsDecimalCommaNumber(field)) {
            field[comma] = '.';
        }
    }
}

void CsvReader::EndLine(int c) {
    // A CRLF pair counts as one line end; a lone CR counts as one too.
    if (c == '\r' && Peek() == '\n') {
        Next();
    }
    ++fLine;
}

void CsvReader::ThrowFieldTooLong(long fieldLine) const {
    throw HostError(LocatedMessage(fFileName, fieldLine,
                                   "a field is longer than " + std::to_string(kMaxFieldBytes) +
                                       " bytes (is a quote left open?)"));
}

void CsvReader::Append(std::string& field, int c, long fieldLine) {
    // The check comes before the push, so a field holds at most kMaxFieldBytes bytes.
    if (field.size() >= kMaxFieldBytes) {
        ThrowFieldTooLong(fieldLine);
    }
    field.push_back(static_cast<char>(c));
}

void CsvReader::AppendRun(std::string& field, bool quoted, long fieldLine) {
    const char* const first = fvBuffer.data() + fPos;
    const char* const last = fvBuffer.data() + fEnd;
    const char* p = first;
    // Most fields are short runs of ordinary bytes: find the run's end, then take it at once.
    const char stop = quoted ? '"' : fDelimiter;
    while (p != last && *p != stop && *p != '\n' && *p != '\r') {
        ++p;
    }
    const std::size_t n = static_cast<std::size_t>(p - first);
    // The subtraction cannot wrap. A field already 10 bytes short of the limit throws on a run of
    // 11.
    if (n > kMaxFieldBytes - std::min(field.size(), kMaxFieldBytes)) {
        ThrowFieldTooLong(fieldLine);
    }
    field.append(first, n);
    fPos += n;
}

void CsvReader::ThrowTooManyFields() const {
    throw HostError(LocatedMessage(fFileName, fRecordLine,
                                   "a record has more than " + std::to_string(fMaxFields) +
                                       " fields" + RaiseHint("MCSIM_MAX_FIELDS")));
}

inline std::string* CsvReader::OpenField(std::vector<std::string>& fields,
                                         std::size_t& nFields) const {
    // The limit is checked when field n+1 opens, so an oversized record throws before it is held
    // whole.
    if (nFields == fMaxFields) {
        ThrowTooManyFields();
    }
    if (nFields == fields.size()) {
        fields.emplace_back();
    }
    std::string* field = &fields[nFields++];
    // clear keeps the reused string's capacity.
    field->clear();
    return field;
}

inline bool CsvReader::FinishRecord(std::vector<std::string>& fields, std::size_t nFields) const {
    // The resize drops strings left over from an earlier, longer record.
    fields.resize(nFields);
    if (fbDecimalComma) {
        PointDecimalCommas(fields, nFields);
    }
    return true;
}

void CsvReader::ThrowQuoteNotClosed(long fieldLine) const {
    throw HostError(LocatedMessage(fFileName, fieldLine,
                                   "a quoted field is not closed before the end of the file"));
}

void CsvReader::ThrowAfterClosingQuote(int c) const {
    throw HostError(LocatedMessage(fFileName, fLine,
                                   Describe(c) + " follows a closing quote; a quote inside a "
                                                 "quoted field is written twice (\"\")"));
}

bool CsvReader::TakeWholeLine(std::vector<std::string_view>& fields) {
    // The decimal-comma rewrite needs owned strings, so that mode always takes the copying path.
    if (fbDecimalComma || (fPos == fEnd && !Fill())) {
        return false;
    }
    const char* const first = fvBuffer.data() + fPos;
    const char* const last = fvBuffer.data() + fEnd;
    if (*first == '\n' || *first == '\r') {
        return false; // an empty line, skipped by the state machine
    }
    const auto* newline = static_cast<const char*>(std::memchr(first, '\n', last - first));
    if (newline == nullptr) {
        return false; // the record goes on beyond the buffer
    }
    // newline[-1] is in range: first is neither '\n' nor '\r', so newline lies after first.
    const char* end = newline[-1] == '\r' ? newline - 1 : newline;
    const auto length = static_cast<std::size_t>(end - first);
    // A quote, or a CR that is not part of the final CRLF, needs the state machine's rules.
    if (std::memchr(first, '"', length) != nullptr || std::memchr(first, '\r', length) != nullptr) {
        return false;
    }
    fields.clear();
    const char* start = first;
    for (;;) {
        const auto* delimiter = static_cast<const char*>(
            std::memchr(start, fDelimiter, static_cast<std::size_t>(end - start)));
        if (delimiter == nullptr) {
            break;
        }
        // The views point into fvBuffer and stay valid only until the next Fill.
        fields.emplace_back(start, static_cast<std::size_t>(delimiter - start));
        start = delimiter + 1;
    }
    fields.emplace_back(start, static_cast<std::size_t>(end - start));
    if (fields.size() > fMaxFields) {
        // Nothing has been consumed, so ReadRecord reads the same record again and throws
        // ThrowTooManyFields.
        return false; // refused with the state machine's message
    }
    fRecordLine = fLine;
    ++fLine;
    fPos = static_cast<std::size_t>(newline + 1 - fvBuffer.data());
    return true;
}

bool CsvReader::ReadRecordViews(std::vector<std::string_view>& fields) {
    if (TakeWholeLine(fields)) {
        return true;
    }
    // The views then point into fvOwned and stay valid until the next read overwrites it.
    const bool read = ReadRecord(fvOwned);
    fields.assign(fvOwned.begin(), fvOwned.end());
    return read;
}

// One state machine over the bytes, kept whole: its per-byte loop is the reader's hot path.
bool CsvReader::ReadRecord(std::vector<std::string>& fields) {
    enum class State { kFieldStart, kUnquoted, kQuoted, kQuoteInQuoted };
    // The record's fields go into the strings already in `fields`, which keep their capacity
    // from one record to the next; `field` is the one being filled.
    std::size_t nFields = 0;
    std::string* field = nullptr;
    State state = State::kFieldStart;
    // fieldLine is the line where the current field began, so an error in a multi-line quoted
    // field names the line its quote opened.
    long fieldLine = fLine;
    bool anything = false; // a byte of this record has been read
    fRecordLine = fLine;

    for (;;) {
        if (state == State::kUnquoted || state == State::kQuoted) {
            // Ordinary bytes are copied in bulk; Next below then takes the byte that stopped the
            // run.
            AppendRun(*field, state == State::kQuoted, fieldLine);
        }
        const int c = Next();
        // At the end of the input, an open quote is an error and a record with no bytes ends the
        // reading. An unquoted field or a closed quote just ends the record.
        if (c < 0) {
            if (state == State::kQuoted) {
                ThrowQuoteNotClosed(fieldLine);
            }
            if (!anything) {
                fields.clear();
                return false;
            }
            // A trailing delimiter, as in "a,", leaves an empty last field: ["a", ""].
            if (state == State::kFieldStart) {
                OpenField(fields, nFields);
            }
            return FinishRecord(fields, nFields);
        }
        const bool lineEnd = (c == '\n' || c == '\r');
        switch (state) {
        case State::kFieldStart:
            // A line end before any byte of the record is an empty line; the record's start line
            // moves past it.
            if (lineEnd && !anything) {
                // An empty line between records.
                EndLine(c);
                fRecordLine = fLine;
                fieldLine = fLine;
                continue;
            }
            anything = true;
            field = OpenField(fields, nFields);
            if (c == '"') {
                fieldLine = fLine;
                state = State::kQuoted;
            } else if (c == fDelimiter) {
                // An empty field; the next one starts here.
            } else if (lineEnd) {
                // A line end right after a delimiter closes an empty last field that OpenField has
                // already added.
                EndLine(c);
                return FinishRecord(fields, nFields);
            } else {
                fieldLine = fLine;
                Append(*field, c, fieldLine);
                state = State::kUnquoted;
            }
            break;
        case State::kUnquoted:
            if (c == fDelimiter) {
                state = State::kFieldStart;
            } else if (lineEnd) {
                EndLine(c);
                return FinishRecord(fields, nFields);
            } else {
                // A bare quote in an unquoted field lands here and is kept as a character.
                Append(*field, c, fieldLine);
            }
            break;
        case State::kQuoted:
            if (c == '"') {
                state = State::kQuoteInQuoted;
            } else {
                // A line end inside quotes belongs to the field, exactly as written.
                Append(*field, c, fieldLine);
                // For a CRLF, only the LF counts the line, so each line end inside quotes counts
                // once.
                if (c == '\n' || (c == '\r' && Peek() != '\n')) {
                    ++fLine;
                }
            }
            break;
        case State::kQuoteInQuoted:
            // A doubled quote inside a quoted field stands for one quote character.
            if (c == '"') {
                Append(*field, c, fieldLine);
                state = State::kQuoted;
            } else if (c == fDelimiter) {
                state = State::kFieldStart;
            } else if (lineEnd) {
                EndLine(c);
                return FinishRecord(fields, nFields);
            } else {
                ThrowAfterClosingQuote(c);
            }
            break;
        }
    }
}

} // namespace MCHost
