// pullrec-cli's archive against ktr58-sim: downloads kept once, --new-only, export, collect, and two
// collectors at once on one PostgreSQL database.

#include "SharedPgServer.h"
#include "SimProcess.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace
{

const std::string kCli = std::string(PULLREC_BIN_DIR) + "/pullrec-cli";
constexpr int kLogged = 18; // quantities of the simulator's default configuration; empty slots are not stored
constexpr int kEnergyValues = 20; // of each energy record

// --records for ktr58-sim: counts of sector 1 and of the energy log, nothing elsewhere.
std::string records(int sector1, int energy)
{
    std::string counts = std::to_string(sector1);
    for (int area = 1; area < 16; ++area) {
        counts += ','; // appended apart: "," + string draws a false -Wrestrict from GCC 12 at -O3
        counts += std::to_string(area == 15 ? energy : 0);
    }
    return counts;
}

std::string tcp(const SimProcess &sim)
{
    return "127.0.0.1:" + std::to_string(sim.tcpPort());
}

std::string readFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Record requests (function 20) for area in a simulator log.
int recordRequests(const std::string &log, int area)
{
    char frame[64];
    std::snprintf(frame, sizeof frame, ": 14 07 06 00 %02x", area);
    int count = 0;
    for (size_t at = log.find(frame); at != std::string::npos; at = log.find(frame, at + 1))
        ++count;
    return count;
}

// The number a query on the archive at location gives, SQLite or PostgreSQL: 0 for a statement
// without rows, -1 on failure.
long long archiveNumber(const std::string &location, const std::string &query)
{
    long long value = -1;
    if (location.rfind("sqlite:", 0) == 0) {
        sqlite3 *db = nullptr;
        sqlite3_open(location.substr(7).c_str(), &db);
        value = 0; // a statement without rows
        const int done = sqlite3_exec(
            db, query.c_str(),
            [](void *out, int, char **row, char **) {
                *static_cast<long long *>(out) = row[0] ? std::atoll(row[0]) : -1;
                return 0;
            },
            &value, nullptr);
        sqlite3_close(db);
        return done == SQLITE_OK ? value : -1;
    }
    PGconn *db = PQconnectdb(location.c_str());
    PGresult *result = PQexec(db, query.c_str());
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1)
        value = std::atoll(PQgetvalue(result, 0, 0));
    else if (PQresultStatus(result) == PGRES_COMMAND_OK)
        value = 0;
    PQclear(result);
    PQfinish(db);
    return value;
}

class CliArchive : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("pullrec-cli-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        archive = "sqlite:" + (dir / "a.db").string();
    }
    void TearDown() override
    {
        ::unsetenv("PULLREC_ARCHIVE_TIMEOUT"); // also when a test ended early
        std::filesystem::current_path(home);
        std::filesystem::remove_all(dir);
    }

    ProgramRun cli(const std::vector<std::string> &args, int limitMs = 120000)
    {
        ProgramRun run = runProgram(kCli, args, limitMs);
        if (run.exitCode < 0)
            ADD_FAILURE() << "pullrec-cli did not finish: " << run.err;
        return run;
    }
    long long sql(const std::string &query) { return archiveNumber(archive, query); }
    // An empty PostgreSQL database of this test's own on the run's server; "" after a failure is added.
    std::string postgres()
    {
        std::string error;
        PgServer *pg = sharedPgServer(&error);
        std::string name = "t"; // appended apart: "t" + string draws a false -Wrestrict from GCC 12 at -O3
        name += std::to_string(++databases);
        if (!pg || !pg->createDatabase(name)) {
            ADD_FAILURE() << "PostgreSQL: " << (pg ? pg->error() : error);
            return {};
        }
        return pg->connection(name);
    }
    std::string path(const std::string &name) const { return (dir / name).string(); }
    // Downloads all of sim into the archive and sends signal once it holds atLeast records; the count
    // then.
    long long signalOnceStored(const SimProcess &sim, long long atLeast, int signal)
    {
        int out = -1;
        std::string error;
        const pid_t download =
            spawnProcess(kCli, {"download", "--tcp", tcp(sim), "--all", "--archive", archive, "--quiet"}, out,
                         nullptr, error);
        EXPECT_GT(download, 0) << error;
        if (download <= 0)
            return -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        long long stored = -1;
        while (stored < atLeast && std::chrono::steady_clock::now() < deadline)
            stored = sql("SELECT count(*) FROM record");
        ::kill(download, signal);
        int status = 0;
        waitExit(download, 10000, status);
        ::close(out);
        return stored;
    }

    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::path dir;
    std::string archive;
    inline static int databases = 0;
};

} // namespace

TEST_F(CliArchive, DownloadTwiceStoresOnceAndExportsTheWindowsGrid)
{
    SimProcess sim;
    ASSERT_TRUE(sim.startTcp({"--records", records(4, 3)})) << sim.error();
    for (int run = 0; run < 2; ++run) {
        const ProgramRun download =
            cli({"download", "--tcp", tcp(sim), "--all", "--archive", archive, "--quiet"});
        EXPECT_EQ(download.exitCode, 0) << download.err;
        EXPECT_EQ(download.out, ""); // the archive alone, no text on stdout
    }
    EXPECT_EQ(sql("SELECT count(*) FROM record"), 7);
    EXPECT_EQ(sql("SELECT count(*) FROM sample"), 4 * kLogged + 3 * kEnergyValues);

    // The grid of each area as a download writes it (the window's CSV file), and as the archive gives it.
    for (const auto &[select, area] :
         {std::pair<std::string, std::string>{"--sectors=1", "1"}, {"--energy", "16"}}) {
        const ProgramRun direct = cli({"download", "--tcp", tcp(sim), select, "--format", "grid", "--quiet"});
        const ProgramRun exported = cli({"export", "--archive", archive, "--area", area, "--format", "grid"});
        EXPECT_EQ(exported.exitCode, 0) << exported.err;
        EXPECT_FALSE(direct.out.empty());
        EXPECT_EQ(exported.out, direct.out) << "area " << area;
    }
}

// An archive its reader may not write, in a folder it may not write either (no shared memory for the
// write-ahead log can be made there), exports as it does for its writer. Run as an unprivileged user:
// root may write anywhere.
TEST_F(CliArchive, ReadOnlyArchiveExportsForAReaderWithoutWriteRights)
{
    SimProcess sim;
    ASSERT_TRUE(sim.startTcp({"--records", records(3, 2)})) << sim.error();
    ASSERT_EQ(cli({"download", "--tcp", tcp(sim), "--archive", archive, "--quiet"}).exitCode, 0);
    const std::vector<std::string> exportCsv = {"export", "--archive", archive, "--format", "csv"};
    const ProgramRun expected = cli(exportCsv);
    ASSERT_EQ(expected.exitCode, 0) << expected.err;
    auto asReader = [&](const std::vector<std::string> &args) {
        if (::geteuid() != 0)
            return cli(args);
        std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", kCli};
        all.insert(all.end(), args.begin(), args.end());
        return runProgram("setpriv", all, 120000);
    };
    namespace fs = std::filesystem;
    const fs::path file = archive.substr(7);
    fs::remove(file.string() + "-shm"); // left by the reader above; a copied archive has none
    fs::remove(file.string() + "-wal");
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);

    const ProgramRun run = asReader(exportCsv);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, expected.out);
    // Writing is refused, naming the archive.
    const ProgramRun write = asReader({"download", "--tcp", tcp(sim), "--archive", archive, "--quiet"});
    EXPECT_EQ(write.exitCode, 3);
    EXPECT_NE(write.err.find(file.string()), std::string::npos) << write.err;
    // A file it may not read says what to check.
    fs::permissions(file, fs::perms::owner_read);
    const ProgramRun unreadable = asReader(exportCsv);
    EXPECT_EQ(unreadable.exitCode, 2);
    EXPECT_NE(unreadable.err.find("exists and may be read"), std::string::npos) << unreadable.err;
    // A copy taken while a writer ran has records in its write-ahead log, which this reader cannot read:
    // refused, not exported short.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::ofstream(file.string() + "-wal") << std::string(4096, 'w');
    const ProgramRun logged = asReader(exportCsv);
    EXPECT_EQ(logged.exitCode, 2) << logged.out;
    EXPECT_NE(logged.err.find("write-ahead log"), std::string::npos) << logged.err;
    fs::permissions(dir, fs::perms::owner_all);
}

// Analyzers logging different quantities, and one with the energy log alone, export as one table.
// A record whose clock was never set is still written where the format can carry it, and influx, which
// cannot, says so with exit 3.
TEST_F(CliArchive, ExportIsOneTableOfEveryRecord)
{
    SimProcess full, basic, energyOnly;
    ASSERT_TRUE(full.startTcp({"--records", records(3, 2)})) << full.error();
    ASSERT_TRUE(basic.startTcp({"--records", records(3, 0), "--model", "KTR-58-167", "--seed", "2"}))
        << basic.error();
    ASSERT_TRUE(energyOnly.startTcp({"--records", records(0, 2), "--seed", "3"})) << energyOnly.error();
    for (const SimProcess *sim : {&full, &basic, &energyOnly}) {
        const ProgramRun download = cli({"download", "--tcp", tcp(*sim), "--archive", archive, "--quiet"});
        ASSERT_EQ(download.exitCode, 0) << download.err;
    }
    auto split = [](const std::string &text, char separator) {
        std::vector<std::string> parts;
        std::istringstream in(text);
        for (std::string part; std::getline(in, part, separator);)
            parts.push_back(part);
        return parts;
    };

    const ProgramRun csv = cli({"export", "--archive", archive, "--format", "csv"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    const std::vector<std::string> lines = split(csv.out, '\n');
    ASSERT_EQ(lines.size(), 1u + 3 + 2 + 3 + 2);
    const std::vector<std::string> header = split(lines[0], ',');
    EXPECT_EQ(header[4], "VLN1 [V]");
    for (const char *label : {"T.ILN [A]", "kWh.Imp. [kWh]", "Hz. [Hz]"}) // the basic model's, energy, shared
        EXPECT_EQ(std::count(header.begin(), header.end(), label), 1) << label;
    EXPECT_EQ(lines[0].find(" #"), std::string::npos) << "a quantity twice: " << lines[0];
    for (size_t k = 1; k < lines.size(); ++k) {
        EXPECT_EQ(std::count(lines[k].begin(), lines[k].end(), ','), header.size() - 1) << lines[k];
        const std::vector<std::string> cells = split(lines[k] + ",", ',');
        EXPECT_EQ(cells[1] == "16", cells[4].empty()) << "energy records have no VLN1: " << lines[k];
        EXPECT_NE(cells[0], "analyzer") << "a second header";
    }

    sql("UPDATE record SET date_text = '-1/-1/-1', time_text = '-1:-1:-1', recorded_at = NULL "
        "WHERE id = (SELECT min(id) FROM record WHERE area = 0)");
    const struct {
        const char *format;
        int exitCode;
        size_t lines;
        const char *untimed; // in the record's line, or on stderr
    } formats[] = {
        {"csv", 0, 11, ",1,1,,"},
        {"jsonl", 0, 10, "\"record\":1,\"time\":null,"},
        {"influx", 3, 9, "left out of the influx lines: 00-0000"},
    };
    for (const auto &f : formats) {
        const ProgramRun run = cli({"export", "--archive", archive, "--format", f.format});
        EXPECT_EQ(run.exitCode, f.exitCode) << f.format << run.err;
        EXPECT_EQ(split(run.out, '\n').size(), f.lines) << f.format;
        EXPECT_NE((run.out + run.err).find(f.untimed), std::string::npos) << f.format << run.out << run.err;
    }
}

TEST_F(CliArchive, NewOnlyReadsOnlyWhatIsNewWithFewRequests)
{
    std::filesystem::current_path(dir); // --new-only alone archives into ./pullrec.db
    archive = "sqlite:" + path("pullrec.db");
    auto newOnly = [&](const SimProcess &sim) {
        return cli({"download", "--tcp", tcp(sim), "--all", "--new-only", "--quiet"}).exitCode;
    };
    auto archived = [&](int area) {
        return sql("SELECT count(*) FROM record WHERE area = " + std::to_string(area));
    };
    {
        SimProcess sim;
        ASSERT_TRUE(sim.startTcp({"--records", records(5, 2), "--log", path("a.log")})) << sim.error();
        ASSERT_EQ(newOnly(sim), 0);
        const size_t firstRun = readFile(path("a.log")).size();
        ASSERT_EQ(newOnly(sim), 0);
        const std::string second = readFile(path("a.log")).substr(firstRun);
        // The check of the newest archived record, and of the one after it round the log.
        EXPECT_EQ(recordRequests(second, 0), 2);
        EXPECT_EQ(recordRequests(second, 15), 2);
        EXPECT_EQ(archived(0), 5);
    }

    // The same analyzer, its log growing: a run reads the check and the records added since.
    SimProcess sim;
    ASSERT_TRUE(sim.startTcp({"--records", records(5, 2), "--grow", "20", "--log", path("b.log")}))
        << sim.error();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t logFrom = 0;
    long long before = 5, now = 5;
    while (now == before && std::chrono::steady_clock::now() < deadline) {
        logFrom = readFile(path("b.log")).size();
        ASSERT_EQ(newOnly(sim), 0);
        now = archived(0);
    }
    ASSERT_GT(now, before);
    const std::string run = readFile(path("b.log")).substr(logFrom);
    EXPECT_EQ(recordRequests(run, 0), 2 + (now - before));
    EXPECT_EQ(recordRequests(run, 15), 2);
    EXPECT_EQ(sql("SELECT count(DISTINCT position) FROM record WHERE area = 0"), now);
    EXPECT_EQ(sql("SELECT max(position) FROM record WHERE area = 0"), now - 1);
    EXPECT_EQ(archived(15), 2);
}

// A full ring log that grows as it is read: the count stays 20 while each run's reads write new records
// over the oldest, round and round. Every run reads what came since, no run reads the log whole, and
// the archive holds every record the analyzer wrote up to the run's check, once.
TEST_F(CliArchive, NewOnlyFollowsARingLogRoundAndRound)
{
    constexpr int kRing = 20;
    const std::string log = path("sim.log");
    SimProcess sim;
    ASSERT_TRUE(sim.startTcp(
        {"--records", records(kRing, 0), "--ring", std::to_string(kRing), "--grow-reads", "4", "--log", log}))
        << sim.error();
    size_t logFrom = 0;
    int served = 0; // record requests so far, each answered
    for (int run = 1; run <= 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const int written = kRing + served / 4; // before the run
        const ProgramRun r =
            cli({"download", "--tcp", tcp(sim), "--all", "--archive", archive, "--new-only", "--quiet"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("cleared or rewritten"), std::string::npos) << r.err;
        const std::string requests = readFile(log).substr(logFrom);
        logFrom += requests.size();
        served += recordRequests(requests, 0);
        if (run > 1) {
            EXPECT_LT(recordRequests(requests, 0), kRing) << "read whole";
        }
        // Records are numbered one after another: none missing, none twice.
        const long long stored = sql("SELECT count(*) FROM record");
        EXPECT_EQ(sql("SELECT count(DISTINCT record_no) FROM record"), stored);
        EXPECT_EQ(sql("SELECT min(record_no) FROM record"), 1);
        EXPECT_EQ(sql("SELECT max(record_no) FROM record"), stored);
        EXPECT_GE(stored, written) << "records written before the run left unread";
    }
    EXPECT_GT(sql("SELECT max(record_no) FROM record"), 2 * kRing); // wrapped more than once
}

TEST_F(CliArchive, KilledDownloadKeepsWholeRecordsOnly)
{
    SimProcess sim;
    ASSERT_TRUE(sim.startTcp({"--records", records(2000, 0), "--delay", "2"})) << sim.error();
    // Killed once the first transaction is in, while the download goes on.
    ASSERT_GT(signalOnceStored(sim, 1, SIGKILL), 0);
    const long long records = sql("SELECT count(*) FROM record");
    EXPECT_LT(records, 2000);
    EXPECT_EQ(sql("SELECT count(*) FROM sample"), records * kLogged);
    EXPECT_EQ(
        sql("SELECT count(*) FROM record r WHERE (SELECT count(*) FROM sample WHERE record_id = r.id) <> " +
            std::to_string(kLogged)),
        0);
    // The next run completes the archive.
    EXPECT_EQ(cli({"download", "--tcp", tcp(sim), "--all", "--archive", archive, "--quiet"}).exitCode, 0);
    EXPECT_EQ(sql("SELECT count(*) FROM record"), 2000);
}

TEST_F(CliArchive, ClearedLogIsReadWhole)
{
    const std::string log = path("sim.log");
    {
        SimProcess sim;
        ASSERT_TRUE(sim.startTcp({"--records", records(6, 0)})) << sim.error();
        ASSERT_EQ(cli({"download", "--tcp", tcp(sim), "--all", "--archive", archive, "--quiet"}).exitCode, 0);
    }
    // What the archive holds is of the log before it was cleared: other times.
    sql("UPDATE record SET time_text = '23:59:59'");
    // The same analyzer, its log cleared: three records now.
    SimProcess sim;
    ASSERT_TRUE(sim.startTcp({"--records", records(3, 0), "--log", log})) << sim.error();
    auto newOnly = [&] {
        return cli({"download", "--tcp", tcp(sim), "--all", "--archive", archive, "--new-only", "--quiet"});
    };
    const ProgramRun again = newOnly();
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find("cleared or rewritten"), std::string::npos) << again.err;
    const std::string first = readFile(log);
    EXPECT_EQ(recordRequests(first, 0), 1 + 3); // the check, then the area whole
    EXPECT_EQ(sql("SELECT count(*) FROM record"), 6 + 3);

    // The records of before stay archived above the log's end; the next run checks what it still has.
    const ProgramRun then = newOnly();
    EXPECT_EQ(then.exitCode, 0) << then.err;
    EXPECT_EQ(then.err.find("cleared or rewritten"), std::string::npos) << then.err;
    EXPECT_EQ(recordRequests(readFile(log).substr(first.size()), 0), 2);
}

TEST_F(CliArchive, CollectSaysWhichAnalyzerFailed)
{
    SimProcess bus, tcpSim;
    ASSERT_TRUE(bus.startPty({"--units", "1,2", "--records", records(4, 1)})) << bus.error();
    ASSERT_TRUE(tcpSim.startTcp({"--records", records(4, 1), "--missing", "0:2", "--seed", "7"}))
        << tcpSim.error();
    std::ofstream(path("fleet.ini")) << "[bus-1]\nrtu = " << bus.ptyPath() << "\nunit = 1\n"
                                     << "[bus-2]\nrtu = " << bus.ptyPath() << "\nunit = 2\n"
                                     << "[gateway]\ntcp = " << tcp(tcpSim) << "\nall = true\ntimeout = 300\n";
    const ProgramRun run =
        cli({"collect", "--fleet", path("fleet.ini"), "--archive", archive, "--passes", "1"});
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    std::istringstream lines(run.out);
    std::string bus1, bus2, gateway;
    std::getline(lines, bus1);
    std::getline(lines, bus2);
    std::getline(lines, gateway);
    EXPECT_NE(bus1.find("bus-1: serial "), std::string::npos) << run.out;
    EXPECT_NE(bus1.find(", 5 new, 0 already archived, 0 failed"), std::string::npos) << bus1;
    EXPECT_NE(bus2.find(", 5 new, 0 already archived, 0 failed"), std::string::npos) << bus2;
    EXPECT_NE(gateway.find(", 4 new, 0 already archived, 1 failed"), std::string::npos) << gateway;
    EXPECT_EQ(sql("SELECT count(DISTINCT analyzer) FROM record"), 3);
}

TEST_F(CliArchive, TwoCollectorsOnOnePostgresqlStoreEveryRecordOnce)
{
    const std::string pg = postgres();
    ASSERT_NE(pg, "");
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (int seed = 1; seed <= 3; ++seed) {
        sims.push_back(std::make_unique<SimProcess>());
        ASSERT_TRUE(sims.back()->startTcp({"--records", records(300, 40), "--seed", std::to_string(seed)}))
            << sims.back()->error();
    }
    auto section = [&](int k) {
        return "[a" + std::to_string(k) + "]\ntcp = " + tcp(*sims[size_t(k)]) + "\n";
    };
    std::ofstream(path("one.ini")) << section(0) << section(1);
    std::ofstream(path("two.ini")) << section(1) << section(2) << section(0);

    ProgramRun runs[2];
    std::thread second([&] { runs[1] = cli({"collect", "--fleet", path("two.ini"), "--archive", pg}); });
    runs[0] = cli({"collect", "--fleet", path("one.ini"), "--archive", pg});
    second.join();
    EXPECT_EQ(runs[0].exitCode, 0) << runs[0].out << runs[0].err;
    EXPECT_EQ(runs[1].exitCode, 0) << runs[1].out << runs[1].err;

    const auto number = [&pg](const char *query) { return archiveNumber(pg, query); };
    EXPECT_EQ(number("SELECT count(*) FROM record"), 3 * 340);
    EXPECT_EQ(number("SELECT count(*) FROM (SELECT DISTINCT analyzer, area, position FROM record) p"),
              3 * 340);
    EXPECT_EQ(number("SELECT count(*) FROM sample"), 3 * (300 * kLogged + 40 * kEnergyValues));
    EXPECT_EQ(number("SELECT count(*) FROM analyzer"), 3);
}

TEST_F(CliArchive, FleetFileMistakesAreUsageErrorsNamingSectionAndKey)
{
    const struct {
        const char *keys;
        const char *named; // besides the section
    } cases[] = {
        {"tcp = 127.0.0.1:1502\nenergy = maybe\n", "energy"},
        {"tcp = 127.0.0.1:1502x\n", "tcp"},
        {"tcp = 127.0.0.1:1502\nsectors = 1\nenergy = true\n", "energy"},
        {"tcp = 127.0.0.1:1502\nsectors = 1,16\n", "sectors"},
        {"tcp = 127.0.0.1:1502\nunit = 0\n", "unit"},
    };
    for (const auto &c : cases) {
        std::ofstream(path("bad.ini")) << "[ok]\ntcp = 127.0.0.1:1502\n[meter-7]\n" << c.keys;
        const ProgramRun run = cli({"collect", "--fleet", path("bad.ini"), "--archive", archive});
        EXPECT_EQ(run.exitCode, 1) << c.keys << run.err;
        EXPECT_NE(run.err.find("[meter-7]"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    }

    // A list, as the command line takes it.
    SimProcess sim;
    ASSERT_TRUE(sim.startTcp({"--records", "2,0,3,0,0,0,0,0,0,0,0,0,0,0,0,4"})) << sim.error();
    std::ofstream(path("fleet.ini")) << "[two]\ntcp = " << tcp(sim) << "\nsectors = 1,3\n";
    const ProgramRun run = cli({"collect", "--fleet", path("fleet.ini"), "--archive", archive});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(sql("SELECT count(*) FROM record WHERE area = 0"), 2);
    EXPECT_EQ(sql("SELECT count(*) FROM record WHERE area = 2"), 3);
    EXPECT_EQ(sql("SELECT count(*) FROM record"), 5);
}

TEST_F(CliArchive, ArchiveThatKeepsNothingIsRefusedAndPasswordsNotShown)
{
    SimProcess sim;
    ASSERT_TRUE(sim.startTcp({"--records", records(2, 0)})) << sim.error();
    std::ofstream(path("fleet.ini")) << "[a]\ntcp = " << tcp(sim) << "\n";
    const std::vector<std::string> locations = {"sqlite:", "sqlite::memory:", "postgresq://u:hunter2@h/db",
                                                "postgresql://u:hunter2@127.0.0.1:1/db",
                                                "host=127.0.0.1 port=1 password=hunter2"};
    for (const std::string &location : locations) {
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"download", "--tcp", tcp(sim), "--quiet", "--archive", location},
              {"collect", "--fleet", path("fleet.ini"), "--archive", location},
              {"export", "--archive", location}}) {
            const ProgramRun run = cli(args);
            EXPECT_NE(run.exitCode, 0) << args[0] << " " << location;
            EXPECT_NE(run.err, "") << args[0] << " " << location;
            EXPECT_EQ(run.err.find("hunter2"), std::string::npos) << run.err;
            EXPECT_EQ(run.out.find("hunter2"), std::string::npos) << run.out;
        }
    }
}

TEST_F(CliArchive, NewOnlyFetchesGapsAndChecksTheHighestPosition)
{
    const std::string log = path("sim.log");
    auto run = [&](const std::vector<std::string> &sim, bool newOnly) {
        SimProcess analyzer;
        std::vector<std::string> args{"--records", records(6, 0), "--log", log};
        args.insert(args.end(), sim.begin(), sim.end());
        EXPECT_TRUE(analyzer.startTcp(args)) << analyzer.error();
        const size_t from = readFile(log).size();
        std::vector<std::string> cliArgs{"download", "--tcp",   tcp(analyzer), "--all", "--archive",
                                         archive,    "--quiet", "--passes",    "1"};
        if (newOnly)
            cliArgs.push_back("--new-only");
        const ProgramRun r = cli(cliArgs);
        return std::pair(r.exitCode, recordRequests(readFile(log).substr(from), 0));
    };
    // Record 2 fails, then reads again.
    EXPECT_EQ(run({"--missing", "0:2"}, false), std::pair(3, 6));
    EXPECT_EQ(sql("SELECT count(*) FROM record"), 5);
    EXPECT_EQ(run({}, true), std::pair(0, 3)); // the checks of records 5 and 0, and record 2
    EXPECT_EQ(sql("SELECT count(*) FROM record"), 6);
    EXPECT_EQ(run({}, true), std::pair(0, 2));

    // A plain run fills a gap: the next --new-only run checks record 5, the newest, not the one archived
    // last.
    sql("DELETE FROM record WHERE position = 3");
    EXPECT_EQ(run({}, false), std::pair(0, 6));
    EXPECT_EQ(run({"--missing", "0:3"}, true), std::pair(0, 2));
}

TEST_F(CliArchive, UnreadableCheckIsReportedNotReadWhole)
{
    const std::string log = path("sim.log");
    {
        SimProcess sim;
        ASSERT_TRUE(sim.startTcp({"--records", records(6, 0)})) << sim.error();
        ASSERT_EQ(cli({"download", "--tcp", tcp(sim), "--all", "--archive", archive, "--quiet"}).exitCode, 0);
    }
    SimProcess sim;
    ASSERT_TRUE(sim.startTcp({"--records", records(8, 0), "--missing", "0:5", "--log", log})) << sim.error();
    const ProgramRun run = cli({"download", "--tcp", tcp(sim), "--all", "--archive", archive, "--new-only",
                                "--quiet", "--passes", "2"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("sector 1 not read"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("cleared or rewritten"), std::string::npos) << run.err;
    EXPECT_EQ(recordRequests(readFile(log), 0), 2); // the check, twice
    EXPECT_EQ(sql("SELECT count(*) FROM record"), 6);
}

TEST_F(CliArchive, EarlyFailureDoesNotHoldBackLaterRecords)
{
    SimProcess sim;
    ASSERT_TRUE(sim.startTcp({"--records", records(2000, 0), "--delay", "2", "--missing", "0:1"}))
        << sim.error();
    // Ended while record 1 still waits for its next pass.
    EXPECT_GE(signalOnceStored(sim, 100, SIGTERM), 100);
    EXPECT_EQ(sql("SELECT count(*) FROM record WHERE position = 1"), 0);
    EXPECT_EQ(sql("SELECT count(*) FROM missing_record WHERE position = 1"), 1); // for the next --new-only
}

// Shut down, the connection breaks; frozen, nothing answers and the client's own deadline ends the wait.
TEST_F(CliArchive, StoppedOrFrozenPostgresqlStopsTheDownload)
{
    const struct {
        const char *name;
        void (PgServer::*stop)();
        const char *said;
    } cases[] = {
        {"shutdown", &PgServer::stop, "stopped reading: archive host="},
        {"frozen", &PgServer::freeze, "the server did not answer within 6 s (PULLREC_ARCHIVE_TIMEOUT)"},
    };
    ::setenv("PULLREC_ARCHIVE_TIMEOUT", "2", 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PgServer pg; // its own, as it is stopped; thaws a frozen server when it goes
        ASSERT_TRUE(pg.start()) << pg.error();
        const std::string log = path(std::string(c.name) + ".log");
        SimProcess sim;
        // Read for at least 40 s, well past the deadline and the writer's retries.
        ASSERT_TRUE(sim.startTcp({"--records", records(8000, 0), "--delay", "5", "--log", log}))
            << sim.error();
        int out = -1, err = -1;
        std::string error;
        const pid_t download = spawnProcess(
            kCli, {"download", "--tcp", tcp(sim), "--all", "--archive", pg.connection(), "--quiet"}, out,
            &err, error);
        ASSERT_GT(download, 0) << error;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        long long stored = 0;
        while (stored <= 0 && std::chrono::steady_clock::now() < deadline)
            stored = archiveNumber(pg.connection(), "SELECT count(*) FROM record");
        EXPECT_GT(stored, 0);
        (pg.*c.stop)();
        int status = 0;
        const bool ended = waitExit(download, 60000, status);
        if (!ended) {
            ::kill(download, SIGKILL);
            waitExit(download, 10000, status);
        }
        std::string messages;
        char buffer[4096];
        for (ssize_t n; (n = ::read(err, buffer, sizeof buffer)) > 0;)
            messages.append(buffer, size_t(n));
        ::close(out);
        ::close(err);
        EXPECT_TRUE(ended) << messages;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << messages;
        EXPECT_NE(messages.find("stopped reading: archive"), std::string::npos) << messages;
        EXPECT_NE(messages.find(c.said), std::string::npos) << messages;
        EXPECT_LT(recordRequests(readFile(log), 0), 8000) << messages;
    }
}

TEST_F(CliArchive, StuckPostgresqlLockEndsTheCollectorWithAMessage)
{
    const std::string pg = postgres();
    ASSERT_NE(pg, "");
    SimProcess sim;
    ASSERT_TRUE(sim.startTcp({"--records", records(3, 0)})) << sim.error();
    std::ofstream(path("fleet.ini")) << "[a]\ntcp = " << tcp(sim) << "\n";
    // The schema first, then a session that holds the records' table.
    ASSERT_EQ(cli({"collect", "--fleet", path("fleet.ini"), "--archive", pg}).exitCode, 0);
    PGconn *holder = PQconnectdb(pg.c_str());
    PQclear(PQexec(holder, "BEGIN; LOCK TABLE record IN ACCESS EXCLUSIVE MODE"));
    ::setenv("PULLREC_ARCHIVE_TIMEOUT", "1", 1);
    const ProgramRun run = cli({"collect", "--fleet", path("fleet.ini"), "--archive", pg}, 60000);
    ::unsetenv("PULLREC_ARCHIVE_TIMEOUT");
    PQfinish(holder);
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    EXPECT_NE(run.out.find("lock timeout"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("PULLREC_ARCHIVE_TIMEOUT"), std::string::npos) << run.out;
}

// The report of a day whose readings fall on its midnights: its energy is the counters' difference
// across the day, as the archive holds them.
TEST_F(CliArchive, ReportOfADayFromTheArchive)
{
    SimProcess sim;
    ASSERT_TRUE(sim.startTcp({"--records", records(0, 200)}))
        << sim.error(); // 2024-09-09 00:00 on, 15 min apart
    ASSERT_EQ(cli({"download", "--tcp", tcp(sim), "--energy", "--archive", archive, "--quiet"}).exitCode, 0);
    const auto counterAt = [&](int code, const std::string &time) {
        return sql("SELECT CAST(s.value AS INTEGER) FROM record r JOIN sample s ON s.record_id = r.id WHERE "
                   "s.quantity = " +
                   std::to_string(code) + " AND r.recorded_at = '" + time + "'");
    };
    const ProgramRun day = cli({"report", "--archive", archive, "--analyzer", "58322521", "--day",
                                "2024-09-10", "--format", "json", "--tz", "Europe/Istanbul"});
    ASSERT_EQ(day.exitCode, 0) << day.err;
    const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(day.out)).object();
    EXPECT_EQ(report["from"].toString(), "2024-09-10T00:00:00+03:00");
    const QJsonObject total = report["total"].toObject();
    for (const auto &[key, code] : {std::pair<const char *, int>{"import_kwh", 60}, {"inductive_kvarh", 64}})
        EXPECT_DOUBLE_EQ(total[key].toDouble(), double(counterAt(code, "2024-09-11 00:00:00") -
                                                       counterAt(code, "2024-09-10 00:00:00")))
            << key;
    double bands = 0;
    for (const QJsonValue band : total["bands_kwh"].toArray())
        bands += band.toDouble();
    EXPECT_NEAR(bands, total["import_kwh"].toDouble(), 1e-6);
    EXPECT_EQ(
        total["max_demand_w"].toDouble(),
        double(sql("SELECT CAST(max(s.value) AS INTEGER) FROM record r JOIN sample s ON s.record_id = r.id "
                   "WHERE s.quantity = 57 AND r.recorded_at BETWEEN '2024-09-10 00:00:00' AND "
                   "'2024-09-10 23:59:59'")));
    EXPECT_EQ(report["gaps"].toArray().size(), 0);
    // Read from the analyzer itself: the same figures.
    const ProgramRun direct = cli(
        {"report", "--tcp", tcp(sim), "--day", "2024-09-10", "--format", "json", "--tz", "Europe/Istanbul"});
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(direct.out))["total"].toObject(), total);
    // Every other run: its exit status, what it writes (into the file -o names), the JSON's days.
    const std::vector<std::string> stored = {"report", "--archive", archive, "--analyzer", "58322521"};
    const auto plus = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
        args.insert(args.end(), more);
        return args;
    };
    const std::string xlsx = path("day.xlsx"), pdf = path("day.pdf");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> says;
        int days = -1;
    } runs[] = {
        // Written whole, in a headless session too.
        {plus(stored, {"--day", "2024-09-10", "--format", "xlsx", "-o", xlsx}), 0, {"PK\x03\x04"}},
        {plus(stored, {"--day", "2024-09-10", "--format", "pdf", "-o", pdf}), 0, {"%PDF"}},
        // A month the log covers two days of: written, with the rest named as a gap, and exit 3.
        {plus(stored, {"--month", "2024-09", "--lang", "tr"}),
         3,
         {"Enerji raporu", "Boşluklar:\n  2024-09-01T00:00:00"}},
        // The log ends on the week's third day.
        {plus(stored, {"--week", "2024-09-09", "--format", "json", "--tz", "Europe/Istanbul"}), 3, {}, 7},
        {{"report", "--archive", archive, "--analyzer", "1", "--day", "2024-09-10"}, 2, {}},
        {{"report", "--tcp", tcp(sim), "--analyzer", "1", "--day", "2024-09-10"}, 1, {}},
        {stored, 1, {}},
        {plus(stored, {"--day", "2024-09-10", "--bands", "06:00-06:00"}), 1, {}},
    };
    for (const auto &r : runs) {
        const ProgramRun run = cli(r.args);
        SCOPED_TRACE(r.args.back() + ": " + run.err);
        EXPECT_EQ(run.exitCode, r.exitCode);
        const auto o = std::find(r.args.begin(), r.args.end(), "-o");
        const std::string written = o == r.args.end() ? run.out : readFile(*(o + 1));
        for (const std::string &text : r.says)
            EXPECT_NE(written.find(text), std::string::npos) << written.substr(0, 200);
        if (r.days >= 0) {
            EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(run.out))["days"].toArray().size(),
                      r.days);
        }
    }
}

namespace
{

// The UTC offsets of an export's jsonl times, each checked against zone's rule for its clock reading.
std::set<QString> checkedOffsets(const std::string &jsonl, const char *zone)
{
    std::set<QString> offsets;
    std::istringstream in(jsonl);
    for (std::string line; std::getline(in, line);) {
        const QString time =
            QJsonDocument::fromJson(QByteArray::fromStdString(line)).object()["time"].toString();
        const QDateTime clock = QDateTime::fromString(time.left(19), Qt::ISODate);
        QDateTime expected(clock.date(), clock.time(), QTimeZone(zone));
        EXPECT_EQ(time.toStdString(), expected.toString(Qt::ISODate).toStdString()) << line;
        offsets.insert(time.mid(19));
    }
    return offsets;
}

} // namespace

// A fleet's tz is kept with the analyzer, so that export and report read its clock in that zone; a run
// without a zone keeps the one stored, and --tz overrides it for all.
TEST_F(CliArchive, StoredClockZoneIsTheDefaultOfExportAndReport)
{
    const std::string pg = postgres();
    ASSERT_NE(pg, "");
    SimProcess sim;
    ASSERT_TRUE(sim.startTcp({"--records", records(3, 200)})) << sim.error();
    std::ofstream(path("fleet.ini")) << "[a]\ntcp = " << tcp(sim) << "\ntz = Europe/Berlin\n";
    for (const std::string &location : {archive, pg}) {
        ASSERT_EQ(cli({"collect", "--fleet", path("fleet.ini"), "--archive", location}).exitCode, 0)
            << location;
        ASSERT_EQ(cli({"download", "--tcp", tcp(sim), "--archive", location, "--quiet"}).exitCode, 0);
        EXPECT_EQ(archiveNumber(location, "SELECT count(*) FROM analyzer WHERE zone = 'Europe/Berlin'"), 1);

        const struct {
            std::vector<std::string> zone;
            const char *expected;
            std::set<QString> offsets; // winter's and summer's records
        } exports[] = {{{}, "Europe/Berlin", {"+01:00", "+02:00"}},
                       {{"--tz", "Asia/Tokyo"}, "Asia/Tokyo", {"+09:00"}}};
        for (const auto &e : exports) {
            std::vector<std::string> args = {"export", "--archive", location, "--format", "jsonl"};
            args.insert(args.end(), e.zone.begin(), e.zone.end());
            const ProgramRun run = cli(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(checkedOffsets(run.out, e.expected), e.offsets) << location << " " << e.expected;
        }
        const ProgramRun day = cli({"report", "--archive", location, "--analyzer", "58322521", "--day",
                                    "2024-09-10", "--format", "json"});
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(day.out)).object()["from"].toString(),
                  "2024-09-10T00:00:00+02:00")
            << day.err;
    }
}

// An archive from before zones were kept reads as it is, and takes the column at its next write.
TEST_F(CliArchive, ArchiveWithoutZonesReadsAndGainsThemOnWrite)
{
    const std::string pg = postgres();
    ASSERT_NE(pg, "");
    SimProcess sim;
    ASSERT_TRUE(sim.startTcp({"--records", records(3, 2)})) << sim.error();
    for (const std::string &location : {archive, pg}) {
        ASSERT_EQ(cli({"download", "--tcp", tcp(sim), "--archive", location, "--quiet"}).exitCode, 0);
        ASSERT_EQ(archiveNumber(location, "ALTER TABLE analyzer DROP COLUMN zone"), 0) << location;

        const ProgramRun old = cli({"export", "--archive", location, "--format", "jsonl", "--tz", "UTC"});
        EXPECT_EQ(old.exitCode, 0) << old.err;
        EXPECT_EQ(std::count(old.out.begin(), old.out.end(), '\n'), 5) << old.out;
        EXPECT_EQ(archiveNumber(location, "SELECT count(*) FROM analyzer WHERE zone IS NULL"), -1) << "added";

        ASSERT_EQ(
            cli({"download", "--tcp", tcp(sim), "--archive", location, "--quiet", "--tz", "Europe/Berlin"})
                .exitCode,
            0);
        EXPECT_EQ(archiveNumber(location, "SELECT count(*) FROM analyzer WHERE zone = 'Europe/Berlin'"), 1);
    }
}
