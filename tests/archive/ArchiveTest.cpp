// The archive library on both backends: keys, exact values, the last record of an area, the schema
// version, and writers racing on one PostgreSQL database.

#include "archive/Archive.h"
#include "SharedPgServer.h"
#include "TestRecords.h"
#include "archive/ArchiveWriter.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

std::vector<StoredRecord> all(Archive &archive, const RecordFilter &filter = {})
{
    std::vector<StoredRecord> records;
    EXPECT_TRUE(archive.forEach(filter, [&](const StoredRecord &r) {
        records.push_back(r);
        return true;
    })) << archive.error();
    return records;
}

// Each test gets an empty archive of the backend it is run for.
class ArchiveTest : public ::testing::TestWithParam<const char *>
{
  protected:
    void SetUp() override
    {
        static int counter = 0;
        const std::string name = "a" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
        if (std::string(GetParam()) == "sqlite") {
            dir = std::filesystem::temp_directory_path() / ("pullrec-archive-" + name);
            std::filesystem::create_directories(dir);
            location = "sqlite:" + (dir / "test.db").string();
        } else {
            std::string error;
            PgServer *pg = sharedPgServer(&error);
            ASSERT_TRUE(pg) << error;
            ASSERT_TRUE(pg->createDatabase(name)) << pg->error();
            location = pg->connection(name);
        }
    }
    void TearDown() override
    {
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }

    std::unique_ptr<Archive> open()
    {
        std::string error;
        auto archive = Archive::open(location, error);
        EXPECT_TRUE(archive) << error;
        if (archive) {
            EXPECT_TRUE(archive->saveAnalyzer({"S1", "V", "KTR-58-168", "1.0", 5, 1})) << archive->error();
        }
        return archive;
    }

    std::filesystem::path dir;
    std::string location;
};

} // namespace

TEST_P(ArchiveTest, StoringAgainChangesNothingAndValuesComeBackExactly)
{
    auto archive = open();
    ASSERT_TRUE(archive);
    std::vector<ArchiveRecord> batch{record(0, 0, 230.1), record(0, 1, 1e-7),
                                     record(kArchiveEnergyArea, 0, 12345)};
    StoreCounts counts;
    ASSERT_TRUE(archive->store("S1", batch, counts)) << archive->error();
    EXPECT_EQ(counts.added, 3);
    batch.push_back(record(0, 2, -0.5));
    ASSERT_TRUE(archive->store("S1", batch, counts)) << archive->error();
    EXPECT_EQ(counts.added, 4);
    EXPECT_EQ(counts.present, 3);
    ArchiveRecord nothingLogged = record(1, 0, 0);
    nothingLogged.codes.fill(kEmptySlot);
    nothingLogged.values.fill(0);
    ASSERT_TRUE(archive->store("S1", std::span(&nothingLogged, 1), counts)) << archive->error();

    const auto stored = all(*archive);
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored[0].record.values[0], 230.1);
    EXPECT_EQ(stored[0].record.values[1], 0.1 + 0.2);
    EXPECT_EQ(stored[0].record.codes[1], 27);
    EXPECT_EQ(stored[0].record.codes[2], kEmptySlot);
    EXPECT_EQ(stored[1].record.values[0], 1e-7);
    EXPECT_EQ(stored[2].record.dateText, "31/12/09");
    EXPECT_EQ(stored[2].record.timeText, "08:00:02");
    EXPECT_EQ(stored[3].record.area, 1); // a record without a value to store is kept all the same
    EXPECT_EQ(stored[4].record.area, kArchiveEnergyArea);
    EXPECT_EQ(stored[4].record.values[0], 12345);

    // Another connection sees the same, and a filter by area and time narrows it.
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(all(*again, {"S1", 0, "2009-12-31 08:00:01", "2009-12-31 08:00:02"}).size(), 2u);
    EXPECT_EQ(all(*again, {"other", -1, "", ""}).size(), 0u);
    const auto last = again->lastRecord("S1", 0, 100);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->position, 2);
    EXPECT_TRUE(last->sameRecord(batch[3]));
    EXPECT_FALSE(again->lastRecord("S1", 2, 100));
}

TEST_P(ArchiveTest, LastRecordIsByPositionAndGapsLastUntilStored)
{
    auto archive = open();
    ASSERT_TRUE(archive);
    StoreCounts counts;
    const std::vector<ArchiveRecord> first{record(0, 0, 1), record(0, 1, 1), record(0, 3, 1)};
    ASSERT_TRUE(archive->store("S1", first, counts)) << archive->error();
    const int gaps[] = {2, 4};
    ASSERT_TRUE(archive->addGaps("S1", 0, gaps)) << archive->error();
    ASSERT_TRUE(archive->addGaps("S1", 0, gaps)) << archive->error(); // twice is once
    const ArchiveRecord filled = record(0, 2, 1);                     // archived last, below the others
    ASSERT_TRUE(archive->store("S1", std::span(&filled, 1), counts)) << archive->error();

    const struct {
        int below;
        int position; // -1: none
    } cases[] = {{100, 3}, {4, 3}, {3, 2}, {1, 0}, {0, -1}};
    for (const auto &c : cases) {
        const auto last = archive->lastRecord("S1", 0, c.below);
        EXPECT_EQ(last ? last->position : -1, c.position) << "below " << c.below;
    }
    EXPECT_EQ(archive->gaps("S1", 0), std::vector<int>{4});
    EXPECT_TRUE(archive->gaps("S1", 1).empty());
    EXPECT_TRUE(archive->gaps("S2", 0).empty());
}

// A ring log's newest record sits below its highest position; a record without a clock is never the
// newest. An analyzer kept under an empty serial is one analyzer, not every one.
TEST_P(ArchiveTest, NewestRecordIsByTimeAndAnEmptySerialIsOneAnalyzer)
{
    auto archive = open();
    ASSERT_TRUE(archive);
    auto at = [](int position, const char *time) {
        ArchiveRecord r = record(0, position, 1);
        r.setTime(time ? "31/12/09" : "-1/-1/-1", time ? time : "-1:-1:-1");
        return r;
    };
    const std::vector<ArchiveRecord> ring{at(0, "08:00:09"), at(1, "08:00:07"), at(2, "08:00:07"),
                                          at(3, "08:00:05"), at(4, nullptr)};
    StoreCounts counts;
    ASSERT_TRUE(archive->store("S1", ring, counts)) << archive->error();
    const struct {
        int below;
        int newest; // -1: none
    } cases[] = {{100, 0}, {5, 0}, {1, 0}, {0, -1}};
    for (const auto &c : cases) {
        const auto newest = archive->newestRecord("S1", 0, c.below);
        EXPECT_EQ(newest ? newest->position : -1, c.newest) << "below " << c.below;
    }
    // Of one time, the one at the highest position.
    ASSERT_TRUE(archive->store("S1", std::vector{at(5, "08:00:09")}, counts)) << archive->error();
    EXPECT_EQ(archive->newestRecord("S1", 0, 100)->position, 5);
    EXPECT_EQ(archive->newestRecord("S1", 0, 5)->position, 0);
    ArchiveRecord untimed = at(0, nullptr);
    untimed.area = 1;
    ASSERT_TRUE(archive->store("S1", std::vector{untimed}, counts)) << archive->error();
    EXPECT_FALSE(archive->newestRecord("S1", 1, 100));
    EXPECT_EQ(archive->lastRecord("S1", 1, 100)->position, 0);

    ASSERT_TRUE(archive->saveAnalyzer({"", "V", "KTR-58-168", "1.0", 1, 1})) << archive->error();
    ASSERT_TRUE(archive->store("", std::vector{record(1, 1, 1)}, counts)) << archive->error();
    EXPECT_EQ(all(*archive, {"", -1, "", ""}).size(), 1u);
    EXPECT_EQ(all(*archive, {"S1", -1, "", ""}).size(), 7u);
    EXPECT_EQ(all(*archive).size(), 8u);
}

TEST_P(ArchiveTest, ReadingNeedsNoWriteRights)
{
    {
        auto archive = open();
        ASSERT_TRUE(archive);
        StoreCounts counts;
        const ArchiveRecord one = record(0, 0, 1);
        ASSERT_TRUE(archive->store("S1", std::span(&one, 1), counts)) << archive->error();
    }
    std::string error;
    std::string reader = location;
    if (std::string(GetParam()) == "sqlite") {
        // An archive of before the gap table and the zone column: reading leaves it as it is.
        sqlite3 *db = nullptr;
        sqlite3_open((dir / "test.db").c_str(), &db);
        sqlite3_exec(db,
                     "DROP TABLE missing_record; ALTER TABLE analyzer DROP COLUMN zone;"
                     " ALTER TABLE analyzer DROP COLUMN downloaded_at",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
        EXPECT_FALSE(Archive::open("sqlite:" + (dir / "none.db").string(), error, ArchiveAccess::Read));
        EXPECT_FALSE(std::filesystem::exists(dir / "none.db"));
    } else {
        // A role that may only read.
        PGconn *db = PQconnectdb(location.c_str());
        PQclear(PQexec(db, "DROP TABLE missing_record; ALTER TABLE analyzer DROP COLUMN zone;"
                           " ALTER TABLE analyzer DROP COLUMN downloaded_at"));
        PQclear(PQexec(db, "DROP ROLE IF EXISTS reader"));
        PQclear(PQexec(db, "CREATE ROLE reader LOGIN"));
        PQclear(PQexec(db, "GRANT SELECT ON ALL TABLES IN SCHEMA public TO reader"));
        PQfinish(db);
        reader += " user=reader";
    }
    auto read = Archive::open(reader, error, ArchiveAccess::Read);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(all(*read).size(), 1u);
    EXPECT_TRUE(read->gaps("S1", 0).empty());
    ASSERT_TRUE(read->lastRecord("S1", 0, 10));
    const auto identity = read->analyzer("S1");
    ASSERT_TRUE(identity) << read->error();
    EXPECT_EQ(identity->zone, "");
    std::vector<ArchivedAnalyzer> listed;
    ASSERT_TRUE(read->listAnalyzers(listed)) << read->error();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].downloadedAt, ""); // no column, no last download
    EXPECT_EQ(listed[0].records[0], 1);

    // The first writer adds the gap table, the zone and the download columns to the older archive.
    auto write = open();
    ASSERT_TRUE(write);
    const int gap[] = {1};
    ASSERT_TRUE(write->addGaps("S1", 0, gap)) << write->error();
    EXPECT_EQ(write->gaps("S1", 0), std::vector<int>{1});
    ASSERT_TRUE(write->saveAnalyzer({"S1", "V", "M", "1", 1, 1, "Europe/Berlin"})) << write->error();
    EXPECT_EQ(write->analyzer("S1")->zone, "Europe/Berlin");
    ASSERT_TRUE(write->listAnalyzers(listed)) << write->error();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_NE(listed[0].downloadedAt, "");
}

// The listing: every analyzer by serial with its identity, last download and record count and newest
// record per area, also an analyzer with records and no identity.
TEST_P(ArchiveTest, ListingCountsEachAreaOfEachAnalyzer)
{
    auto archive = open();
    ASSERT_TRUE(archive);
    // time() reads a coarse clock that may lag the server's now() by a tick: a second either side.
    const auto utcNow = [](int shift) {
        const std::time_t now =
            std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) + shift;
        char text[20];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::gmtime(&now));
        return std::string(text);
    };
    const std::string before = utcNow(-1);
    ASSERT_TRUE(archive->saveAnalyzer({"S2", "V2", "KTR-58-144", "2.1", 10, 2, "Asia/Tokyo"}));
    const std::string after = utcNow(1);
    const struct {
        const char *serial;
        int area;
        int records;
    } stores[] = {{"S1", 0, 3}, {"S1", 14, 1}, {"S1", kArchiveEnergyArea, 2}, {"S2", 7, 5}, {"S3", 0, 1}};
    for (const auto &s : stores) {
        std::vector<ArchiveRecord> batch;
        for (int position = 0; position < s.records; ++position)
            batch.push_back(record(s.area, position, position));
        StoreCounts counts;
        ASSERT_TRUE(archive->store(s.serial, batch, counts)) << archive->error();
    }

    std::string error;
    auto read = Archive::open(location, error, ArchiveAccess::Read);
    ASSERT_TRUE(read) << error;
    std::vector<ArchivedAnalyzer> listed;
    ASSERT_TRUE(read->listAnalyzers(listed)) << read->error();
    ASSERT_EQ(listed.size(), 3u);
    const struct {
        const char *serial;
        const char *model;
        double ctRatio;
        bool downloaded;
    } analyzers[] = {{"S1", "KTR-58-168", 5, true}, {"S2", "KTR-58-144", 10, true}, {"S3", "", 0, false}};
    for (size_t k = 0; k < listed.size(); ++k) {
        const ArchivedAnalyzer &a = listed[k];
        EXPECT_EQ(a.identity.serial, analyzers[k].serial);
        EXPECT_EQ(a.identity.model, analyzers[k].model);
        EXPECT_EQ(a.identity.ctRatio, analyzers[k].ctRatio);
        EXPECT_EQ(!a.downloadedAt.empty(), analyzers[k].downloaded) << a.downloadedAt;
        int64_t total = 0;
        for (const auto &s : stores) {
            if (a.identity.serial != s.serial)
                continue;
            EXPECT_EQ(a.records[size_t(s.area)], s.records) << s.serial << " area " << s.area;
            EXPECT_EQ(a.newest[size_t(s.area)], record(s.area, s.records - 1, 0).recordedAt());
            total += s.records;
        }
        int64_t counted = 0;
        for (const int64_t count : a.records)
            counted += count;
        EXPECT_EQ(counted, total) << a.identity.serial; // no area counted that holds nothing
    }
    EXPECT_EQ(listed[1].identity.zone, "Asia/Tokyo");
    EXPECT_GE(listed[1].downloadedAt, before);
    EXPECT_LE(listed[1].downloadedAt, after);
}

// An area's newest time is its latest record's, whatever order the log gave them in: oldest first,
// newest first, or wrapped with the newest in the middle.
TEST_P(ArchiveTest, NewestIsTheLatestTimeWhateverTheOrder)
{
    const struct {
        const char *log;
        int (*second)(int position);
    } logs[] = {{"oldest first", [](int p) { return p; }},
                {"newest first", [](int p) { return 59 - p; }},
                {"wrapped", [](int p) { return (p + 40) % 60; }}};
    auto archive = open();
    ASSERT_TRUE(archive);
    for (int area = 0; area < 3; ++area) {
        std::vector<ArchiveRecord> batch;
        for (int position = 0; position < 60; ++position) {
            ArchiveRecord r = record(area, position, position);
            const int second = logs[area].second(position);
            r.setTime("31/12/09", "08:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second));
            batch.push_back(r);
        }
        StoreCounts counts;
        ASSERT_TRUE(archive->store("S1", batch, counts)) << archive->error();
    }
    std::vector<ArchivedAnalyzer> listed;
    ASSERT_TRUE(archive->listAnalyzers(listed)) << archive->error();
    ASSERT_EQ(listed.size(), 1u);
    for (int area = 0; area < 3; ++area)
        EXPECT_EQ(listed[0].newest[size_t(area)], "2009-12-31 08:00:59") << logs[area].log;
}

// A visit that stops ends the read and leaves the connection to the next call.
TEST_P(ArchiveTest, StoppedReadLeavesTheArchiveUsable)
{
    auto archive = open();
    ASSERT_TRUE(archive);
    std::vector<ArchiveRecord> batch;
    for (int position = 0; position < 3000; ++position)
        batch.push_back(record(0, position, position));
    StoreCounts counts;
    ASSERT_TRUE(archive->store("S1", batch, counts)) << archive->error();
    int visited = 0;
    EXPECT_TRUE(archive->forEach({}, [&](const StoredRecord &) { return ++visited < 2; }))
        << archive->error();
    EXPECT_EQ(visited, 2);
    EXPECT_EQ(all(*archive).size(), 3000u);
    EXPECT_TRUE(archive->saveAnalyzer({"S2", "V", "M", "1", 1, 1})) << archive->error();
}

// A zone given replaces the stored one; none given keeps it, also for another connection.
TEST_P(ArchiveTest, ZoneIsKeptUntilAnotherIsGiven)
{
    const struct {
        const char *saved;
        const char *stored;
    } saves[] = {
        {"", ""}, {"Europe/Berlin", "Europe/Berlin"}, {"", "Europe/Berlin"}, {"Asia/Tokyo", "Asia/Tokyo"}};
    for (const auto &save : saves) {
        auto archive = open(); // saves the identity without a zone first
        ASSERT_TRUE(archive);
        ASSERT_TRUE(archive->saveAnalyzer({"S1", "V", "M", "2.0", 10, 2, save.saved})) << archive->error();
        const auto identity = archive->analyzer("S1");
        ASSERT_TRUE(identity) << archive->error();
        EXPECT_EQ(identity->zone, save.stored) << save.saved;
        EXPECT_EQ(identity->version, "2.0");
        EXPECT_EQ(identity->ctRatio, 10);
    }
}

TEST(ArchiveLocation, PasswordsAreMasked)
{
    const std::pair<const char *, const char *> cases[] = {
        {"postgresql://user:secret@host/db", "postgresql://user:***@host/db"},
        {"postgres://user:s%40cret@host:5432/db?sslmode=require",
         "postgres://user:***@host:5432/db?sslmode=require"},
        {"postgresq://u:pw@h/db", "postgresq://u:***@h/db"}, // mistyped scheme
        {"postgresql://user@host/db", "postgresql://user@host/db"},
        {"postgresql://host/db?user=u&password=pw&x=1", "postgresql://host/db?user=u&password=***&x=1"},
        {"host=h password=secret dbname=d", "host=h password=*** dbname=d"},
        {"host=h PASSWORD = 'se cr\\'et' dbname=d", "host=h PASSWORD = *** dbname=d"},
        {"host=h dbname=password", "host=h dbname=password"},
        {"sqlite:/var/lib/pullrec.db", "sqlite:/var/lib/pullrec.db"},
        {"in URI: \"postgresql://u:pw@[::1/db\"", "in URI: \"postgresql://u:***@[::1/db\""},
        {"a://u:p@h b://v:q@h", "a://u:***@h b://v:***@h"},
        // As libpq reads a URL: the user part ends at the first '@' before a '/'.
        {"postgresql://u:wr?ng#p ss@127.0.0.1:5432/a", "postgresql://u:***@127.0.0.1:5432/a"},
        {"postgresql://u:s3c?ret#x@h", "postgresql://u:***@h"},
        {"postgresql://h/db?user=u&pass%77ord=a#bc&x=1", "postgresql://h/db?user=u&pass%77ord=***&x=1"},
        {"postgresql://h/db?PASSWORD=a%26b", "postgresql://h/db?PASSWORD=***"},
        {"host=h password=a&b#c dbname=d", "host=h password=*** dbname=d"},
    };
    for (const auto &[location, shown] : cases)
        EXPECT_EQ(redactLocation(location), shown) << location;
}

TEST(ArchiveLocation, NoArchiveThatKeepsNothingAndNoPasswordInErrors)
{
    const std::pair<const char *, const char *> cases[] = {
        {"sqlite:", "path of the SQLite file"},
        {"sqlite::memory:", "path of the SQLite file"},
        {"postgresq://u:pw@h/db", "unknown archive 'postgresq://u:***@h/db'"},
        {"postgresql://u:pw@127.0.0.1:1/db", "postgresql://u:***@127.0.0.1:1/db"},
        {"postgresql://u:pw@[::1/db", "postgresql://u:***@[::1/db"}, // quoted by libpq
    };
    for (const auto &[location, message] : cases) {
        std::string error;
        EXPECT_FALSE(Archive::open(location, error)) << location;
        EXPECT_NE(error.find(message), std::string::npos) << error;
        EXPECT_EQ(error.find("pw"), std::string::npos) << error;
    }
}

TEST_P(ArchiveTest, NewerSchemaIsRefused)
{
    {
        auto archive = open();
        ASSERT_TRUE(archive);
    }
    if (std::string(GetParam()) == "sqlite") {
        sqlite3 *db = nullptr;
        sqlite3_open((dir / "test.db").c_str(), &db);
        sqlite3_exec(db, "UPDATE pullrec_schema SET version = 99", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    } else {
        PGconn *db = PQconnectdb(location.c_str());
        PQclear(PQexec(db, "UPDATE pullrec_schema SET version = 99"));
        PQfinish(db);
    }
    std::string error;
    EXPECT_FALSE(Archive::open(location, error));
    EXPECT_NE(error.find("schema version 99"), std::string::npos) << error;
}

// Why a SQLite archive does not open, as a fault for the window's message and a text naming the file
// and what to do, for a reader and a writer.
TEST(ArchiveLocation, RefusalsNameTheArchiveAndWhatToDo)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("pullrec-refusals-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto sqlFile = [&](const char *name, const char *sql) {
        const std::string path = (dir / name).string();
        sqlite3 *db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return path;
    };
    const std::string newer = sqlFile("newer.db", "CREATE TABLE pullrec_schema (version INTEGER NOT NULL);"
                                                  " INSERT INTO pullrec_schema VALUES (2)");
    const std::string other = sqlFile("other.db", "CREATE TABLE t (x)");
    const std::string garbage = (dir / "garbage.db").string();
    std::ofstream(garbage) << std::string(8192, 'x');
    // A damaged archive: its first page's header intact, the rest overwritten.
    std::string damaged = (dir / "damaged.db").string();
    {
        std::string error;
        ASSERT_TRUE(Archive::open("sqlite:" + damaged, error)) << error;
    }
    {
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(100);
        file << std::string(20000, '\xff');
    }
    const std::string missingFolder = (dir / "no-such-folder" / "a.db").string();

    struct Case {
        std::string path;
        ArchiveAccess access;
        ArchiveFault fault;
        const char *says;
    };
    const Case cases[] = {
        {newer, ArchiveAccess::Read, ArchiveFault::NewerSchema, "newer version of Pullrec"},
        {newer, ArchiveAccess::Write, ArchiveFault::NewerSchema, "newer version of Pullrec"},
        {other, ArchiveAccess::Read, ArchiveFault::NotAnArchive, "is not an archive or is damaged"},
        {garbage, ArchiveAccess::Read, ArchiveFault::NotAnArchive, "restore a copy"},
        {garbage, ArchiveAccess::Write, ArchiveFault::NotAnArchive, "restore a copy"},
        {damaged, ArchiveAccess::Read, ArchiveFault::NotAnArchive, "is not an archive or is damaged"},
        {missingFolder, ArchiveAccess::Read, ArchiveFault::CannotOpen, "the file exists and may be read"},
        {missingFolder, ArchiveAccess::Write, ArchiveFault::CannotOpen,
         "its folder exists and may be written"},
        {"", ArchiveAccess::Read, ArchiveFault::Location, "path of the SQLite file"},
    };
    for (const Case &c : cases) {
        std::string error;
        ArchiveFault fault = ArchiveFault::None;
        EXPECT_FALSE(Archive::open("sqlite:" + c.path, error, c.access, &fault)) << c.path;
        EXPECT_EQ(fault, c.fault) << c.path << ": " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
    }
    std::filesystem::remove_all(dir);
}

TEST(ArchiveLocation, RelativeSqlitePathsBecomeAbsolute)
{
    const std::string here = std::filesystem::current_path().string();
    const std::pair<std::string, std::string> cases[] = {
        {"sqlite:x.db", "sqlite:" + here + "/x.db"},    {"sqlite:./d/../y.db", "sqlite:" + here + "/y.db"},
        {"sqlite:/abs/z.db", "sqlite:/abs/z.db"},       {"sqlite:", "sqlite:"},
        {"postgresql://u@h/db", "postgresql://u@h/db"}, {"host=h dbname=x.db", "host=h dbname=x.db"},
    };
    for (const auto &[given, made] : cases)
        EXPECT_EQ(absoluteLocation(given), made) << given;
}

TEST_P(ArchiveTest, RacingWritersStoreEachRecordOnce)
{
    constexpr int kRecords = 3000;
    std::vector<std::thread> writers;
    std::vector<StoreCounts> counts(4);
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            std::string error;
            auto archive = Archive::open(location, error);
            ASSERT_TRUE(archive) << error;
            archive->saveAnalyzer({"S1", "V", "M", "1", 1, 1});
            ArchiveWriter writer(*archive, "S1", size_t(97 + 50 * w)); // batches that straddle each other's
            for (int i = 0; i < kRecords; ++i) {
                const int position = (i + 700 * w) % kRecords; // each starts elsewhere
                writer.add(record(position % 3, position, i));
            }
            EXPECT_TRUE(writer.finish()) << writer.error();
            counts[size_t(w)] = writer.counts();
        });
    }
    for (std::thread &t : writers)
        t.join();
    int64_t added = 0;
    for (const StoreCounts &c : counts) {
        EXPECT_EQ(c.added + c.present, kRecords);
        added += c.added;
    }
    EXPECT_EQ(added, kRecords);
    auto archive = open();
    ASSERT_TRUE(archive);
    EXPECT_EQ(all(*archive).size(), size_t(kRecords));
}

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveTest, ::testing::Values("sqlite", "postgresql"));

namespace
{

// A database of the shared server holding more rows than the socket holds, and a connection to it.
void tenThousandRecords(const std::string &name, PgServer *&pg, std::unique_ptr<Archive> &archive)
{
    std::string error;
    pg = sharedPgServer(&error);
    ASSERT_TRUE(pg) << error;
    ASSERT_TRUE(pg->createDatabase(name)) << pg->error();
    std::vector<ArchiveRecord> batch;
    for (int position = 0; position < 10000; ++position)
        batch.push_back(record(0, position, position));
    archive = Archive::open(pg->connection(name), error);
    StoreCounts counts;
    ASSERT_TRUE(archive && archive->store("S1", batch, counts)) << error;
}

} // namespace

// A server that stops answering midway through an export ends the wait for the next row two seconds
// past the statement time-out, and the connection with it: later calls fail at once. (A statement's
// wait: CliArchive.StoppedOrFrozenPostgresqlStopsTheDownload.)
TEST(PgArchiveDeadline, FrozenServerEndsTheExportAndTheConnection)
{
    std::string error;
    PgServer *pg = nullptr;
    std::unique_ptr<Archive> archive;
    ASSERT_NO_FATAL_FAILURE(tenThousandRecords("frozen", pg, archive));
    struct Guard {
        PgServer &pg;
        ~Guard()
        {
            pg.thaw();
            ::unsetenv("PULLREC_ARCHIVE_TIMEOUT");
        }
    } guard{*pg};
    ::setenv("PULLREC_ARCHIVE_TIMEOUT", "1", 1);
    archive = Archive::open(pg->connection("frozen"), error);
    ASSERT_TRUE(archive) << error;

    int visited = 0;
    auto exported = std::async(std::launch::async, [&] {
        return archive->forEach({}, [&](const StoredRecord &) {
            if (visited++ == 0)
                pg->freeze();
            return true;
        });
    });
    if (exported.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting";
        pg->thaw(); // lets the export end
    }
    EXPECT_FALSE(exported.get());
    EXPECT_GT(visited, 0);
    EXPECT_LT(visited, 10000);
    EXPECT_NE(archive->error().find("archive host="), std::string::npos) << archive->error();
    EXPECT_NE(archive->error().find(": the server did not answer within 4 s (PULLREC_ARCHIVE_TIMEOUT)"),
              std::string::npos)
        << archive->error();

    pg->thaw();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(archive->saveAnalyzer({"S2", "V", "M", "1", 1, 1}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_NE(archive->error().find("did not answer"), std::string::npos) << archive->error();
}

// interrupt() from another thread ends a read waiting on a frozen server at once, not at the time-out.
TEST(PgArchiveDeadline, InterruptEndsAWaitOnAFrozenServerAtOnce)
{
    PgServer *pg = nullptr;
    std::unique_ptr<Archive> archive;
    ASSERT_NO_FATAL_FAILURE(tenThousandRecords("interrupted", pg, archive));
    struct Thaw {
        PgServer &pg;
        ~Thaw() { pg.thaw(); }
    } thaw{*pg};

    std::atomic<int> visited = 0;
    auto exported = std::async(std::launch::async, [&] {
        return archive->forEach({}, [&](const StoredRecord &) {
            if (visited++ == 0)
                pg->freeze();
            return true;
        });
    });
    // Past the first chunk: the read now waits on the server.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (visited < 4000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    archive->interrupt();
    ASSERT_EQ(exported.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(exported.get());
    EXPECT_LT(visited, 10000);
    EXPECT_NE(archive->error().find("the read was stopped"), std::string::npos) << archive->error();
}
