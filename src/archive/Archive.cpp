#include "archive/Archive.h"

#include "archive/PgArchive.h"
#include "archive/SqliteArchive.h"
#include "model/RecordClock.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace
{

bool startsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

bool isPostgres(const std::string &location)
{
    return startsWith(location, "postgresql://") || startsWith(location, "postgres://") ||
           location.find('=') != std::string::npos;
}

} // namespace

std::string Archive::checkLocation(const std::string &location)
{
    if (startsWith(location, "sqlite:")) {
        // An empty path is a temporary database SQLite drops on close: records stored into nothing.
        const std::string path = location.substr(7);
        if (path.empty() || path == ":memory:")
            return "archive '" + location + "': give the path of the SQLite file";
        return {};
    }
    if (isPostgres(location))
        return {};
    return "unknown archive '" + redactLocation(location) +
           "': give sqlite:PATH, postgresql://... or a PostgreSQL connection string";
}

std::unique_ptr<Archive> Archive::open(const std::string &location, std::string &error, ArchiveAccess access,
                                       ArchiveFault *fault)
{
    ArchiveFault ignored = ArchiveFault::None;
    ArchiveFault &why = fault ? *fault : ignored;
    why = ArchiveFault::None;
    error = checkLocation(location);
    if (!error.empty()) {
        why = ArchiveFault::Location;
        return nullptr;
    }
    std::unique_ptr<Archive> archive;
    if (isPostgres(location))
        archive = std::make_unique<PgArchive>(location, access);
    else
        archive = std::make_unique<SqliteArchive>(location.substr(7), access);
    if (!archive->error().empty()) {
        error = archive->error();
        why = archive->openFault == ArchiveFault::None ? ArchiveFault::CannotOpen : archive->openFault;
        return nullptr;
    }
    return archive;
}

std::string absoluteLocation(const std::string &location)
{
    if (!startsWith(location, "sqlite:") || !Archive::checkLocation(location).empty())
        return location;
    const std::filesystem::path path(location.substr(7));
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error || path.is_absolute() ? location : "sqlite:" + absolute.lexically_normal().string();
}

namespace
{

// The length of "password" at k, case-insensitive, any letter of it possibly percent-encoded as a URL
// parameter may be ("pass%77ord"); 0 when none starts there.
size_t passwordKeyAt(const std::string &text, size_t k)
{
    static constexpr std::string_view key = "password";
    size_t at = k;
    for (const char wanted : key) {
        if (at < text.size() && std::tolower((unsigned char)text[at]) == wanted) {
            ++at;
            continue;
        }
        unsigned value = 0;
        if (at + 3 > text.size() || text[at] != '%' ||
            std::from_chars(text.data() + at + 1, text.data() + at + 3, value, 16).ptr !=
                text.data() + at + 3 ||
            std::tolower(int(value)) != wanted)
            return 0;
        at += 3;
    }
    return at - k;
}

} // namespace

std::string redactLocation(const std::string &location)
{
    std::string text = location;
    // scheme://user:password@host/...: whatever the scheme, as a mistyped one is echoed too, and
    // every one, as libpq quotes the URL in its messages. As libpq reads it, the user part ends at the
    // first '@' before any '/': a password may hold '?', '#' or a space.
    for (size_t scheme = text.find("://"); scheme != std::string::npos;
         scheme = text.find("://", scheme + 3)) {
        const size_t start = scheme + 3;
        const size_t end = std::min(text.find_first_of("/\"\n", start), text.size());
        const size_t at = text.find('@', start);
        if (at < end) {
            const size_t colon = text.find(':', start);
            if (colon < at)
                text.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // password=... as a libpq keyword or a URL parameter; a keyword's value may be quoted.
    for (size_t from = 0;;) {
        size_t key = std::string::npos, keyLength = 0;
        for (size_t k = from; k < text.size() && key == std::string::npos; ++k)
            if ((keyLength = passwordKeyAt(text, k)) > 0)
                key = k;
        if (key == std::string::npos)
            break;
        size_t value = text.find_first_not_of(' ', key + keyLength);
        if (value == std::string::npos || text[value] != '=') {
            from = key + keyLength;
            continue;
        }
        // A URL parameter's value ends at the next parameter; a keyword's at a blank.
        const bool parameter = key > 0 && (text[key - 1] == '?' || text[key - 1] == '&');
        value = std::min(text.find_first_not_of(' ', value + 1), text.size());
        size_t end = value;
        if (end < text.size() && text[end] == '\'') {
            for (++end; end < text.size() && text[end] != '\''; ++end)
                end += text[end] == '\\';
            end = std::min(end + 1, text.size());
        } else {
            end = std::min(text.find_first_of(parameter ? "&\" \n" : " \t\n", value), text.size());
        }
        text.replace(value, end - value, "***");
        from = value + 3;
    }
    return text;
}

std::string normalizeTime(const std::string &text, bool endOfDay)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char separator = 0;
    const int fields =
        std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &y, &mo, &d, &separator, &h, &mi, &s);
    const bool dateOnly = fields == 3;
    if (fields != 3 && fields != 6 && fields != 7)
        return {};
    if (!dateOnly && separator != 'T' && separator != ' ')
        return {};
    if (dateOnly && endOfDay) {
        h = 23;
        mi = 59;
        s = 59;
    }
    const std::chrono::year_month_day day{std::chrono::year(y), std::chrono::month(unsigned(mo)),
                                          std::chrono::day(unsigned(d))};
    if (!day.ok() || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return {};
    char out[64];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return out;
}
