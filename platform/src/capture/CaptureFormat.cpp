// SPDX-License-Identifier: MIT
#include "CaptureFormat.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace meterplatform::capture {

namespace {

// Turns captured HID events into single lines of text and back, so that a recording can be stored
// and read again. formatEvent writes time, event name, positional values, then key=value fields;
// parseLine takes the same parts in the same order, so a change to one side needs its match on the
// other. Both sides share the name tables and the has... predicates, which decide what a kind of
// event carries. parseCapture drives the reading: it wants the header first, hands the lines after
// it to parseLine along with the sets of device numbers open and used so far, and stops at the
// first bad line. Parse helpers report trouble by throwing LineError, which parseCapture turns
// into an error text with the line number.
struct Name
{
    Kind kind;
    const char *text;
};

// Used in both directions: kindName writes these words and parseLine looks them up. A kind without
// a row here is written as "?", which parseLine refuses; a changed word makes existing captures
// unreadable.
const Name kNames[] = {
    {Kind::Backend, "backend"},
    {Kind::Enumerate, "enumerate"},
    {Kind::Device, "device"},
    {Kind::Open, "open"},
    {Kind::Close, "close"},
    {Kind::Read, "read"},
    {Kind::Write, "write"},
    {Kind::SetOutput, "set-output"},
    {Kind::GetInput, "get-input"},
    {Kind::GetFeature, "get-feature"},
    {Kind::SetFeature, "set-feature"},
    {Kind::Arrival, "arrival"},
    {Kind::Removal, "removal"},
};

struct ResultName
{
    int result;
    const char *text;
};

// resultName and parseResult share this table, so a result written under one of these words is
// read back as the same code.
const ResultName kResults[] = {
    {MP_HID_OK, "ok"},
    {MP_HID_TIMEOUT, "timeout"},
    {MP_HID_CANCELLED, "cancelled"},
    {MP_HID_ERROR, "error"},
    {MP_HID_ERROR_GONE, "gone"},
    {MP_HID_ERROR_ARGUMENT, "argument"},
    {MP_HID_ERROR_NOT_FOUND, "not-found"},
    {MP_HID_ERROR_ACCESS, "access"},
    {MP_HID_ERROR_NO_BACKEND, "no-backend"},
};

const char *kindName(Kind kind)
{
    for (const Name &name : kNames)
        if (name.kind == kind)
            return name.text;
    return "?";
}

// True for kinds whose line names a device number right after the event name. The test lists the
// exceptions, so a newly added kind counts as having a device until it is named here.
bool hasDevice(Kind kind)
{
    return kind != Kind::Backend && kind != Kind::Enumerate && kind != Kind::Device &&
           kind != Kind::Arrival && kind != Kind::Removal;
}

bool hasResult(Kind kind)
{
    return hasDevice(kind) && kind != Kind::Close;
}

// Open is the one kind that has both a device number and an info record, which is why parseLine
// handles it ahead of the general hasInfo branch.
bool hasInfo(Kind kind)
{
    return kind == Kind::Device || kind == Kind::Open || kind == Kind::Arrival ||
           kind == Kind::Removal;
}

bool isGet(Kind kind)
{
    return kind == Kind::GetInput || kind == Kind::GetFeature;
}

const char kHex[] = "0123456789ABCDEF";

// Writes exactly the given number of digits, highest first, with leading zeros; bits above them
// are dropped. With value 0x1A and 4 digits the shifts 12, 8, 4 and 0 give 001A.
void appendHex(std::string &out, unsigned value, int digits)
{
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kHex[(value >> shift) & 0xF];
}

// Printable ASCII stays, the rest (and the escape character itself) becomes %XX.
std::string encodeText(const char *text)
{
    std::string out;
    for (const char *p = text; *p; ++p) {
        // Without the unsigned cast, bytes of UTF-8 characters from 0x80 up could be negative
        // where char is signed, and appendHex would get a wrong value.
        const auto c = static_cast<unsigned char>(*p);
        // A space must be escaped too, because tokens splits the line at blanks: "a b" becomes
        // "a%20b". An equals sign may stay, since Fields splits at the first one.
        if (c > 0x20 && c < 0x7F && c != '%') {
            out += char(c);
        } else {
            out += '%';
            appendHex(out, c, 2);
        }
    }
    return out;
}

void appendReport(std::string &out, const std::vector<uint8_t> &report, bool withLength)
{
    out += " id=";
    appendHex(out, report.empty() ? 0 : report[0], 2);
    if (!withLength)
        return;
    out += " len=" + std::to_string(report.size());
    size_t end = report.size();
    // Trailing zeros are left out, as len lets takeReport put them back: the bytes 01 AA 00 00
    // become "id=01 len=4 data=AA". The loop stops at 1, so the ID byte is not counted as data,
    // and a report of zeros gets no data field.
    while (end > 1 && report[end - 1] == 0)
        --end;
    if (end > 1) {
        out += " data=";
        for (size_t i = 1; i < end; ++i)
            appendHex(out, report[i], 2);
    }
}

// The keys here must match those in takeInfo, because parseLine refuses a leftover field it does
// not know. pathOnly serves a failed open, for which there is no further record to write.
void appendInfo(std::string &out, const mp_hid_info &info, bool pathOnly)
{
    out += " path=" + encodeText(info.path);
    if (pathOnly)
        return;
    out += " vid=";
    appendHex(out, info.vendor_id, 4);
    out += " pid=";
    appendHex(out, info.product_id, 4);
    out += " rel=";
    appendHex(out, info.release_number, 4);
    out += " in=" + std::to_string(info.input_report_length);
    out += " out=" + std::to_string(info.output_report_length);
    out += " feature=" + std::to_string(info.feature_report_length);
    out += " description=" + encodeText(info.description);
    out += " hardware-id=" + encodeText(info.hardware_id);
    out += " location=" + encodeText(info.physical_object_name);
    out += " enumerator=" + encodeText(info.enumerator_name);
    out += " manufacturer=" + encodeText(info.manufacturer);
    out += " product=" + encodeText(info.product);
    out += " serial=" + encodeText(info.serial_number);
    out += " string1=" + encodeText(info.indexed_string1);
}

// ---------------------------------------------------------------------------------------------

class LineError
{
public:
    explicit LineError(std::string reason) : reason(std::move(reason)) {}
    std::string reason;
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

uint64_t parseDecimal(const std::string &text, uint64_t max, const char *what)
{
    // Nineteen digits at most come to 9999999999999999999, which still fits 64 bits, so the sum
    // below cannot wrap before it is compared with max. Signs and blanks are refused by the digit
    // test.
    if (text.empty() || text.size() > 19)
        throw LineError(std::string("bad ") + what + " '" + text + "'");
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            throw LineError(std::string("bad ") + what + " '" + text + "'");
        value = value * 10 + uint64_t(c - '0');
    }
    if (value > max)
        throw LineError(std::string(what) + " " + text + " is out of range");
    return value;
}

// Demands exactly this many digits, so 4 digits fit a uint16_t and 2 fit a uint8_t and the
// callers' casts lose nothing. "1A" is therefore refused as a vid, while "001A" is taken.
// Lower-case digits are accepted although the writer uses upper case.
unsigned parseHexNumber(const std::string &text, size_t digits, const char *what)
{
    if (text.size() != digits)
        throw LineError(std::string("bad ") + what + " '" + text + "'");
    unsigned value = 0;
    for (char c : text) {
        const int d = hexDigit(c);
        if (d < 0)
            throw LineError(std::string("bad ") + what + " '" + text + "'");
        value = value * 16 + unsigned(d);
    }
    return value;
}

// Reverses encodeText into a fixed field. The text is decoded and checked in full before the copy,
// so the field keeps its old content when LineError is thrown.
void decodeText(const std::string &text, char *field, size_t size, const char *what)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || hexDigit(text[i + 1]) < 0 || hexDigit(text[i + 2]) < 0)
            throw LineError(std::string("bad escape in ") + what);
        const int high = hexDigit(text[i + 1]);
        const int low = hexDigit(text[i + 2]);
        const char c = char(high * 16 + low);
        // A zero byte would end the C string early and silently hide the rest of the text.
        if (c == '\0')
            throw LineError(std::string("a zero byte in ") + what);
        out += c;
        i += 2;
    }
    // Equality is refused as well, since the terminator needs a byte: a field of 256 takes at most
    // 255 bytes. Text that is too long is an error here and is not cut.
    if (out.size() >= size)
        throw LineError(std::string(what) + " is too long");
    std::memcpy(field, out.data(), out.size());
    field[out.size()] = '\0';
}

// The key=value fields of one line, each used at most once.
class Fields
{
public:
    void add(const std::string &token)
    {
        // Splits at the first equals sign, so "path=a=b" gives the key path with the value "a=b".
        // An empty value is accepted, as absent texts are written that way; an empty key is not.
        const size_t equals = token.find('=');
        if (equals == std::string::npos || equals == 0)
            throw LineError("'" + token + "' is no key=value field");
        const std::string key = token.substr(0, equals);
        for (const auto &field : m_fields)
            if (field.first == key)
                throw LineError("field " + key + " given twice");
        m_fields.emplace_back(key, token.substr(equals + 1));
    }
    // Takes the field out, so that leftovers can be refused.
    bool take(const char *key, std::string *value)
    {
        for (auto it = m_fields.begin(); it != m_fields.end(); ++it) {
            if (it->first == key) {
                *value = it->second;
                m_fields.erase(it);
                return true;
            }
        }
        return false;
    }
    // Must come after all the take calls for a line, or fields not yet taken would be reported as
    // unknown.
    void refuseRest() const
    {
        if (!m_fields.empty())
            throw LineError("unknown field " + m_fields.front().first);
    }

private:
    std::vector<std::pair<std::string, std::string>> m_fields;
};

// Only the path is required, because a failed open is written with nothing else. A missing
// optional field leaves the member of info as it was.
void takeInfo(Fields &fields, mp_hid_info *info)
{
    std::string value;
    if (!fields.take("path", &value) || value.empty())
        throw LineError("no path");
    decodeText(value, info->path, sizeof info->path, "path");
    struct Id
    {
        const char *key;
        uint16_t *field;
    };
    for (const Id &id : {Id{"vid", &info->vendor_id}, Id{"pid", &info->product_id},
                         Id{"rel", &info->release_number}})
        if (fields.take(id.key, &value))
            *id.field = uint16_t(parseHexNumber(value, 4, id.key));
    for (const Id &length :
         {Id{"in", &info->input_report_length}, Id{"out", &info->output_report_length},
          Id{"feature", &info->feature_report_length}})
        if (fields.take(length.key, &value))
            *length.field = uint16_t(parseDecimal(value, kMaxReportLength, length.key));
    struct Text
    {
        const char *key;
        char *field;
    };
    for (const Text &text :
         {Text{"description", info->description}, Text{"hardware-id", info->hardware_id},
          Text{"location", info->physical_object_name}, Text{"enumerator", info->enumerator_name},
          Text{"manufacturer", info->manufacturer}, Text{"product", info->product},
          Text{"serial", info->serial_number}, Text{"string1", info->indexed_string1}})
        if (fields.take(text.key, &value))
            decodeText(value, text.field, MP_HID_TEXT_MAX, text.key);
}

// Rebuilds a report from its fields. Without a length, as for a failed get, the result is the
// single ID byte.
void takeReport(Fields &fields, bool withLength, std::vector<uint8_t> *report)
{
    std::string value;
    if (!fields.take("id", &value))
        throw LineError("no report id");
    const auto id = uint8_t(parseHexNumber(value, 2, "report id"));
    if (!withLength) {
        *report = {id};
        return;
    }
    if (!fields.take("len", &value))
        throw LineError("no report length");
    const uint64_t length = parseDecimal(value, kMaxReportLength, "report length");
    // Zero is refused before the ID is stored in byte 0 and before length - 1 is computed below,
    // which would wrap around.
    if (length == 0)
        throw LineError("report length 0");
    // Filling with zeros restores the trailing zeros that appendReport left out. The limit on
    // length was checked first, so a damaged number cannot ask for a huge buffer.
    report->assign(length, 0);
    (*report)[0] = id;
    if (!fields.take("data", &value))
        return;
    // Two digits make a byte and the ID takes one byte of the length: with len=4, data may hold up
    // to 6 digits. Fewer are fine and leave zeros behind them.
    if (value.size() % 2 != 0 || value.size() / 2 > length - 1)
        throw LineError("data does not fit the report length");
    for (size_t i = 0; i < value.size(); i += 2)
        (*report)[1 + i / 2] = uint8_t(parseHexNumber(value.substr(i, 2), 2, "data"));
}

// Splits at runs of spaces and tabs and yields no empty parts; a blank line gives an empty list,
// which parseCapture relies on to skip it.
std::vector<std::string> tokens(const std::string &line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
            ++end;
        if (end > i)
            out.push_back(line.substr(i, end - i));
        i = end;
    }
    return out;
}

int parseResult(const std::string &text)
{
    for (const ResultName &r : kResults)
        if (text == r.text)
            return r.result;
    throw LineError("unknown result '" + text + "'");
}

// The format number of a line "meterdesk-hid-capture N", 0 when the line is no such header.
uint64_t headerFormat(const std::string &line)
{
    const std::vector<std::string> parts = tokens(line);
    // At most nine digits are let through, and a part is not empty, so stoull below cannot fail or
    // overflow.
    if (parts.size() != 2 || parts[0] != tokens(kHeader)[0] || parts[1].size() > 9 ||
        parts[1].find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoull(parts[1]);
}

// Device numbers stay below this, so a count of them cannot overflow anything.
constexpr uint64_t kMaxDevice = 1000000000;
// About 285 years: far more than any capture, and exact in a double.
constexpr uint64_t kMaxTime = uint64_t(1) << 53;
// A paced replay waits out every gap between events; one longer than a day is damage.
constexpr uint64_t kMaxGap = uint64_t(24) * 60 * 60 * 1000000;

// Reads one event line after the header. The sets carry state between lines: open holds the
// devices open at this point, used those opened at any time so far. Lines must therefore be parsed
// in file order.
Event parseLine(const std::string &line, std::set<int> *open, std::set<int> *used)
{
    const std::vector<std::string> parts = tokens(line);
    if (parts.size() < 2)
        throw LineError("no event");
    Event event;
    event.time = parseDecimal(parts[0], kMaxTime, "time");
    bool known = false;
    for (const Name &name : kNames) {
        if (parts[1] == name.text) {
            event.kind = name.kind;
            known = true;
        }
    }
    if (!known)
        throw LineError("unknown event '" + parts[1] + "'");
    size_t next = 2;
    // Hands out the next part that is given by place and moves next on. The loop that collects the
    // key=value fields starts wherever these calls stopped, so they must all come before it.
    auto positional = [&](const char *what) -> const std::string & {
        if (next >= parts.size())
            throw LineError(std::string("no ") + what);
        return parts[next++];
    };

    if (event.kind == Kind::Backend) {
        char name[MP_HID_TEXT_MAX];
        decodeText(positional("backend name"), name, sizeof name, "backend name");
        event.text = name;
    } else if (event.kind == Kind::Enumerate) {
        event.count = parseDecimal(positional("count"), kMaxDevice, "count");
    }
    if (hasDevice(event.kind)) {
        const std::string &device = positional("device");
        // A failed open gives no handle and is written with "-" in place of a number; 0 stands for
        // that in the event.
        if (event.kind == Kind::Open && device == "-")
            event.device = 0;
        else
            event.device = int(parseDecimal(device, kMaxDevice, "device"));
    }
    if (hasResult(event.kind))
        event.result = parseResult(positional("result"));

    Fields fields;
    for (; next < parts.size(); ++next)
        fields.add(parts[next]);

    const bool ok = event.result == MP_HID_OK;
    if (event.kind == Kind::Open) {
        // Success and a device number must go together: "open - ok" and "open 3 error" are both
        // refused.
        if (ok != (event.device != 0))
            throw LineError(ok ? "an open that succeeded needs a device number"
                               : "an open that failed has no device number");
        takeInfo(fields, &event.info);
        if (ok) {
            // Numbers stay in used after a close, so one number means one opening throughout the
            // capture, even when the same path is opened again.
            if (used->count(event.device))
                throw LineError("device " + std::to_string(event.device) + " opened twice");
            used->insert(event.device);
            open->insert(event.device);
        }
    } else if (hasInfo(event.kind)) {
        takeInfo(fields, &event.info);
    } else if (hasDevice(event.kind)) {
        // A close takes the number out of open, so a later read or a second close on it ends up
        // here.
        if (!open->count(event.device))
            throw LineError("device " + std::to_string(event.device) + " is not open");
        if (event.kind == Kind::Close)
            open->erase(event.device);
    }

    std::string value;
    if (event.kind == Kind::Read && event.result == MP_HID_TIMEOUT) {
        // Consecutive time-outs may be folded into one line: "1000 read 1 timeout count=5
        // until=9000" stands for five of them. A single time-out has neither field, hence the
        // lower limit of 2.
        if (fields.take("count", &value)) {
            event.count = parseDecimal(value, kMaxTime, "count");
            if (event.count < 2 || !fields.take("until", &value))
                throw LineError("a run of time-outs needs a count above 1 and an until");
            event.until = parseDecimal(value, kMaxTime, "until");
            if (event.until < event.time)
                throw LineError("a run of time-outs ends before it began");
        }
    } else if (event.kind == Kind::Read) {
        // A read that failed or was cancelled brings no report; report fields on such a line are
        // left over and refused below.
        if (ok)
            takeReport(fields, true, &event.report);
    } else if (isOutgoing(event.kind)) {
        // The report was handed in by the caller, so it is present whatever the result.
        takeReport(fields, true, &event.report);
    } else if (isGet(event.kind)) {
        // A failed get still names the report ID that was asked for, but has no length or data.
        takeReport(fields, ok, &event.report);
    }
    fields.refuseRest();
    return event;
}

} // namespace

bool isOutgoing(Kind kind)
{
    return kind == Kind::Write || kind == Kind::SetOutput || kind == Kind::SetFeature;
}

// An unlisted code is written as "error", a word that parseResult knows, so the line stays
// readable though the exact code is lost.
const char *resultName(int result)
{
    for (const ResultName &r : kResults)
        if (r.result == result)
            return r.text;
    return "error";
}

std::string formatReport(const std::vector<uint8_t> &report)
{
    std::string out;
    appendReport(out, report, true);
    // Drops the blank that appendReport puts in front of its first field.
    return out.substr(1);
}

// Builds one line without a line break, for example "1500 read 1 ok id=01 len=4 data=AA". The
// positional values must come first and in this order, because parseLine takes them by place.
std::string formatEvent(const Event &event)
{
    std::string line = std::to_string(event.time) + ' ' + kindName(event.kind);
    if (event.kind == Kind::Backend)
        line += ' ' + encodeText(event.text.c_str());
    else if (event.kind == Kind::Enumerate)
        line += ' ' + std::to_string(event.count);
    if (hasDevice(event.kind))
        line += ' ' + (event.device > 0 ? std::to_string(event.device) : std::string("-"));
    if (hasResult(event.kind))
        line += std::string(" ") + resultName(event.result);
    const bool ok = event.result == MP_HID_OK;
    if (hasInfo(event.kind))
        appendInfo(line, event.info, event.kind == Kind::Open && !ok);
    if (event.kind == Kind::Read && event.result == MP_HID_TIMEOUT && event.count > 1)
        line += " count=" + std::to_string(event.count) + " until=" + std::to_string(event.until);
    else if ((event.kind == Kind::Read && ok) || isOutgoing(event.kind))
        appendReport(line, event.report, true);
    else if (isGet(event.kind))
        appendReport(line, event.report, ok);
    return line;
}

// Reads a whole capture. On a bad line it returns at once with error set, and the events read
// before that line stay in the result, so a damaged end does not cost the beginning.
Parsed parseCapture(const std::string &text)
{
    Parsed parsed;
    std::set<int> open;
    std::set<int> used;
    bool header = false;
    int number = 0;
    uint64_t latest = 0; // the latest time so far, the end of a run of time-outs included
    size_t start = 0;
    while (start < text.size()) {
        // The last line may lack its line break; start then moves past the end of the text and the
        // loop stops.
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find('\0') != std::string::npos) {
            parsed.error = "line " + std::to_string(number) + ": a zero byte";
            return parsed;
        }
        // Blank lines and comments are skipped, also ahead of the header, but they still count in
        // the line number. The test for no tokens comes first, so that a character other than a
        // blank is sure to be found for the second test.
        if (tokens(line).empty() || line[line.find_first_not_of(" \t")] == '#')
            continue;
        if (!header) {
            // Compared part by part, so extra blanks in the header do not matter.
            if (tokens(line) != tokens(kHeader)) {
                const uint64_t format = headerFormat(line);
                // headerFormat gives 0 for a line that is no header, so such lines and older
                // formats both get the plain message below.
                if (format > uint64_t(kFormat)) {
                    parsed.newerFormat = format;
                    parsed.error = "line " + std::to_string(number) +
                                   ": written by a newer version (format " +
                                   std::to_string(format) + ")";
                } else {
                    parsed.error =
                        "line " + std::to_string(number) + ": no capture header '" + kHeader + "'";
                }
                return parsed;
            }
            header = true;
            parsed.usable = true;
            continue;
        }
        try {
            Event event = parseLine(line, &open, &used);
            // Checking time before until lets a run of time-outs be measured from its own start.
            // Starting from 0, a first event at 86400000000 microseconds is accepted and one at
            // 86400000001 is refused. Only jumps forward are limited; an earlier time passes and
            // leaves latest unchanged.
            for (const uint64_t time : {event.time, event.until}) {
                if (time > latest + kMaxGap)
                    throw LineError("time " + std::to_string(time) +
                                    " is more than a day after the time before it");
                latest = std::max(latest, time);
            }
            event.line = number;
            parsed.events.push_back(std::move(event));
        } catch (const LineError &error) {
            parsed.error = "line " + std::to_string(number) + ": " + error.reason;
            return parsed;
        }
    }
    // Reached when the text is empty or holds nothing but blank lines and comments, so there is no
    // line number to give.
    if (!header) {
        parsed.error = std::string("no capture header '") + kHeader + "'";
        parsed.usable = false;
    }
    return parsed;
}

} // namespace meterplatform::capture
