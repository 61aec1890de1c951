#include "SettingsFile.h"

#include "shell/Errors.h"
#include "shell/GSETTINGS.h"
#include "shell/IniFile.h"
#include "text/CodePage1254.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>
#include <QTest>

class SettingsTest : public QObject
{
    Q_OBJECT

  private slots:
    void init() { settingsfile::remove(); }
    void cleanup() { settingsfile::remove(); }

    void pathBesideProgram_data();
    void pathBesideProgram();
    void saveWritesSectionsInOrder();
    void saveUpdatesLinesInPlace();
    void writeKeepsForeignLines();
    void loadDefaultsAndBadValues();
    void loadNumbers_data();
    void loadNumbers();
    void textsAreCut();
    void textsInCodePage1254();
    void codePageMatchesSystemTable();
    void refusedWriteRaisesAndStops();
    void ipList();
    void locationRoundTrips_data();
    void locationRoundTrips();
    void locationOfOlderVersions_data();
    void locationOfOlderVersions();
    void passwordKeepsFilePrivate();
};

void SettingsTest::pathBesideProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("settings");
    QTest::newRow("no dot") << "build/bin/pullrec"
                            << "build/bin/pullrec_gsett.ini";
    QTest::newRow("extension") << "/opt/Pullrec.exe"
                               << "/opt/Pullrec_gsett.ini";
    QTest::newRow("last dot") << "/opt/a.b.c"
                              << "/opt/a.b_gsett.ini";
    QTest::newRow("dot in directory only") << "/opt/v1.8/pullrec"
                                           << "/opt/v1.8/pullrec_gsett.ini";
}

void SettingsTest::pathBesideProgram()
{
    QFETCH(QString, program);
    QFETCH(QString, settings);
    QCOMPARE(GSETTINGS::settingsPathFor(program), settings);
    QCOMPARE(GSETTINGS::settingsPath(), QCoreApplication::applicationFilePath() + "_gsett.ini");
}

void SettingsTest::saveWritesSectionsInOrder()
{
    GSETTINGS settings;
    QVERIFY(!QFileInfo::exists(settingsfile::path())); // constructing creates nothing
    settings.save();
    QCOMPARE(settingsfile::read(), settingsfile::firstRun(1));

    const QString hosts[10] = {"10.0.0.7", "", "plc.local"};
    settings.saveIpList(hosts, 10);
    QByteArray expected = settingsfile::firstRun(1) + "[IPLIST]\n0=10.0.0.7\n1=\n2=plc.local\n";
    for (int i = 3; i < 10; ++i)
        expected += QByteArray::number(i) + "=\n";
    QCOMPARE(settingsfile::read(), expected);
}

void SettingsTest::saveUpdatesLinesInPlace()
{
    GSETTINGS settings;
    settings.save();
    settings.values = {7, 0, -3, -1, 50, 2000, "192.168.7.9", 1502, {}, true};
    settings.save();
    QCOMPARE(settingsfile::read(), QByteArray("[LANG]\n1=7\n[MODE]\n1=0\n[IP]\n1=192.168.7.9\n[COM]\n1=-1\n"
                                              "[MODBUSID]\n1=-3\n[POLLDELAY]\n1=50\n[TIMEOUT]\n1=2000\n"
                                              "[PORT]\n1=1502\n"));

    GSETTINGS again;
    again.load();
    QCOMPARE(again.values.lang, 7);
    QCOMPARE(again.values.mode, 0);
    QCOMPARE(again.values.modbusId, qint16(-3));
    QCOMPARE(again.values.com, qint16(-1));
    QCOMPARE(again.values.pollDelay, 50);
    QCOMPARE(again.values.timeout, 2000);
    QCOMPARE(again.values.ip, QString("192.168.7.9"));
    QCOMPARE(again.values.tcpPort, 1502);
}

// A hand-edited file: other sections, comments, CRLF line ends, names in other case, no final line end.
void SettingsTest::writeKeepsForeignLines()
{
    QVERIFY(settingsfile::write("; kept\r\n[lang]\r\n1 = 0\r\n\r\n[Other]\r\nx=y\r\n[MODE]\r\n2=5"));
    TIniFile ini(settingsfile::path());
    QCOMPARE(ini.readInteger("LANG", "1", 1), 0);

    ini.writeInteger("LANG", "1", 1);
    ini.writeInteger("OTHER", "z", 3); // new key after the last line of its section
    ini.writeInteger("MODE", "1", 1);  // new key in the last section, which had no line end
    ini.writeString("NEW", "1", "v");  // new section at the end
    QCOMPARE(settingsfile::read(), QByteArray("; kept\r\n[lang]\r\n1=1\r\n\r\n[Other]\r\nx=y\r\nz=3\r\n"
                                              "[MODE]\r\n2=5\r\n1=1\r\n[NEW]\r\n1=v\r\n"));

    // A line break in a value would start a line of its own.
    ini.writeString("NEW", "1", "a\nb\r\n[LANG]");
    QCOMPARE(ini.readString("NEW", "1", ""), QString("a b  [LANG]"));
    QCOMPARE(ini.readInteger("LANG", "1", 9), 1);
}

void SettingsTest::loadDefaultsAndBadValues()
{
    GSETTINGS missing;
    QCOMPARE(missing.values.ip, QString()); // a new object holds no host
    missing.load();
    QCOMPARE(missing.values.lang, 1);
    QCOMPARE(missing.values.mode, 1);
    QCOMPARE(missing.values.ip, QString(GSETTINGS::defaultHost));
    QCOMPARE(missing.values.com, qint16(0));
    QCOMPARE(missing.values.modbusId, qint16(1));
    QCOMPARE(missing.values.pollDelay, 100);
    QCOMPARE(missing.values.timeout, 1000);
    QCOMPARE(missing.values.tcpPort, 502); // files written before the port was kept

    QVERIFY(settingsfile::write("[MODBUSID]\n1=abc\n[LANG]\n1=\n[MODE]\n1=12 x\n[TIMEOUT]\n2=5\n"));
    GSETTINGS bad;
    bad.load();
    QCOMPARE(bad.values.modbusId, qint16(1));
    QCOMPARE(bad.values.lang, 1);
    QCOMPARE(bad.values.mode, 1);
    QCOMPARE(bad.values.timeout, 1000);
    QCOMPARE(bad.values.ip, QString(GSETTINGS::defaultHost)); // no IP section

    QVERIFY(settingsfile::write("[IP]\n1=\n"));
    GSETTINGS emptyHost;
    emptyHost.load();
    QCOMPARE(emptyHost.values.ip, QString(""));

    QVERIFY(settingsfile::write(""));
    GSETTINGS empty;
    empty.load();
    QCOMPARE(empty.values.timeout, 1000);
}

void SettingsTest::loadNumbers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("com");
    QTest::newRow("decimal") << QByteArray("1234") << 1234 << 1234;
    QTest::newRow("negative") << QByteArray("-5") << -5 << -5;
    QTest::newRow("0x") << QByteArray("0x1F") << 31 << 31;
    QTest::newRow("0X") << QByteArray("0X1f") << 31 << 31;
    QTest::newRow("dollar") << QByteArray("$1F") << 31 << 31;
    QTest::newRow("blanks") << QByteArray("  42  ") << 42 << 42;
    QTest::newRow("low 16 bits") << QByteArray("70000") << 70000 << 4464;
    QTest::newRow("hex wraps") << QByteArray("$FFFFFFFF") << -1 << -1;
    QTest::newRow("beyond 32 bits") << QByteArray("4294967297") << 1000 << 0;
}

void SettingsTest::loadNumbers()
{
    QFETCH(QByteArray, text);
    QFETCH(int, timeout);
    QFETCH(int, com);
    QVERIFY(settingsfile::write("[TIMEOUT]\n1=" + text + "\n[COM]\n1=" + text + "\n"));
    GSETTINGS settings;
    settings.load();
    QCOMPARE(settings.values.timeout, timeout);
    QCOMPARE(settings.values.com, qint16(com));
}

void SettingsTest::textsAreCut()
{
    GSETTINGS settings;
    const QString exact(TIniFile::maxText, u'a');
    settings.values.ip = exact;
    settings.save();
    settings.load();
    QCOMPARE(settings.values.ip, exact);

    settings.values.ip = QString(3000, u'b');
    settings.save();
    QVERIFY(settingsfile::read().contains(QByteArray(3000, 'b'))); // written unchanged
    settings.load();
    QCOMPARE(settings.values.ip, QString(TIniFile::maxText, u'b'));
}

void SettingsTest::textsInCodePage1254()
{
    TIniFile ini(settingsfile::path());
    ini.writeString("IP", "1", QString::fromUtf8("Bağlan İşç€ 中"));
    QCOMPARE(settingsfile::read(), QByteArray("[IP]\n1=Ba\xF0lan \xDD\xFE\xE7\x80 ?\n"));
    QCOMPARE(ini.readString("IP", "1", ""), QString::fromUtf8("Bağlan İşç€ ?"));

    // Bytes that a later write does not touch come back as they were.
    QByteArray all = "[X]\n1=";
    for (int b = 0x80; b < 0x100; ++b)
        all += char(b);
    all += "\n";
    QVERIFY(settingsfile::write(all));
    ini.writeString("IP", "1", "h");
    QCOMPARE(settingsfile::read(), all + "[IP]\n1=h\n");
}

void SettingsTest::codePageMatchesSystemTable()
{
    QStringDecoder system("windows-1254");
    if (!system.isValid())
        QSKIP("the system has no table of code page 1254");
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString ours = decode1254(all);
    const QString theirs = system(all);
    QCOMPARE(ours.size(), 256);
    for (int b = 0; b < 256; ++b)
        if (theirs[b] != QChar::ReplacementCharacter) // bytes the code page leaves undefined
            QCOMPARE(ours[b], theirs[b]);
    QCOMPARE(encode1254(ours), all);
}

void SettingsTest::refusedWriteRaisesAndStops()
{
    QVERIFY(settingsfile::block());
    GSETTINGS settings;
    const QString message = "Unable to write to " + settingsfile::path();
    try {
        settings.save();
        QFAIL("save succeeded");
    } catch (const EPullrecError &error) {
        QCOMPARE(error.message(), message);
    }
    settings.load(); // reading what is not a file gives the defaults
    QCOMPARE(settings.values.lang, 1);
    QVERIFY(QFileInfo(settingsfile::path()).isDir());

    TIniFile inMissingDir(settingsfile::path() + "/missing/x.ini");
    QVERIFY_THROWS_EXCEPTION(EPullrecError, inMissingDir.writeString("A", "1", "v"));
}

void SettingsTest::ipList()
{
    GSETTINGS settings;
    QString list[10];
    list[0] = "untouched";
    settings.saveIpList(list, 0);
    settings.loadIpList(list, -1);
    QVERIFY(!QFileInfo::exists(settingsfile::path()));
    QCOMPARE(list[0], QString("untouched"));

    QVERIFY(settingsfile::write("[IPLIST]\n0=10.1.1.1\n2=host-2\n9=last\n"));
    settings.loadIpList(list, 10);
    const QString expected[10] = {"10.1.1.1", "", "host-2", "", "", "", "", "", "", "last"};
    for (int i = 0; i < 10; ++i)
        QCOMPARE(list[i], expected[i]);

    list[1] = "10.2.2.2";
    settings.saveIpList(list, 3);
    QCOMPARE(settingsfile::read(), QByteArray("[IPLIST]\n0=10.1.1.1\n2=host-2\n9=last\n1=10.2.2.2\n"));
}

void SettingsTest::locationRoundTrips_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QByteArray>("section"); // as written
    QTest::newRow("code page") << QString::fromUtf8("sqlite:/home/ağ/İş pullrec.db")
                               << QByteArray("LOCATION=sqlite:/home/a\xF0/\xDD\xFE pullrec.db\nKEEP=1\n");
    QTest::newRow("cyrillic") << QString::fromUtf8("sqlite:/home/u/Документы-pullrec.db")
                              << QByteArray(
                                     "LOCATION=sqlite:/home/u/?????????"
                                     "-pullrec.db\n"
                                     "LOCATION_UTF8=sqlite%3A%2Fhome%2Fu%2F%D0%94%D0%BE%D0%BA%D1%83%D0%BC"
                                     "%D0%B5%D0%BD%D1%82%D1%8B-pullrec.db\nKEEP=1\n");
    QTest::newRow("question marks and percent")
        << QString::fromUtf8("sqlite:/t/?%41 中 😀.db")
        << QByteArray("LOCATION=sqlite:/t/?%41 ? ?.db\n"
                      "LOCATION_UTF8=sqlite%3A%2Ft%2F%3F%2541%20%E4%B8%AD%20%F0%9F%98%80.db\nKEEP=1\n");
    QTest::newRow("connection string") << QStringLiteral("host=127.0.0.1 dbname='a b'")
                                       << QByteArray("LOCATION=host=127.0.0.1 dbname='a b'\nKEEP=1\n");
}

// What the operator chose comes back whatever its characters; the code page's form stays for older
// versions.
void SettingsTest::locationRoundTrips()
{
    QFETCH(QString, location);
    QFETCH(QByteArray, section);
    GSETTINGS settings;
    settings.values.archive = location;
    settings.save();
    const QByteArray file = settingsfile::read();
    QCOMPARE(file.mid(file.indexOf("[ARCHIVE]\n") + 10), section);
    GSETTINGS again;
    again.load();
    QCOMPARE(again.values.archive, location);
    again.save(); // unchanged by a second save
    QCOMPARE(settingsfile::read(), file);
}

void SettingsTest::locationOfOlderVersions_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("location");
    QTest::newRow("LOCATION only") << QByteArray("LOCATION=sqlite:/a/\xDD.db\n")
                                   << QString::fromUtf8("sqlite:/a/İ.db");
    // An older version changed LOCATION after a newer one wrote both: LOCATION counts.
    QTest::newRow("LOCATION changed since")
        << QByteArray("LOCATION=sqlite:/b.db\nLOCATION_UTF8=sqlite%3A%2F%D0%94.db\n")
        << QStringLiteral("sqlite:/b.db");
    QTest::newRow("both agree") << QByteArray("LOCATION=sqlite:/?.db\nLOCATION_UTF8=sqlite%3A%2F%D0%94.db\n")
                                << QString::fromUtf8("sqlite:/Д.db");
    QTest::newRow("empty key") << QByteArray("LOCATION=sqlite:/c.db\nLOCATION_UTF8=\n")
                               << QStringLiteral("sqlite:/c.db");
}

void SettingsTest::locationOfOlderVersions()
{
    QFETCH(QByteArray, section);
    QFETCH(QString, location);
    QVERIFY(settingsfile::write("[ARCHIVE]\n" + section + "KEEP=1\n"));
    GSETTINGS settings;
    settings.load();
    QCOMPARE(settings.values.archive, location);
}

// A password in the location: the file is the owner's alone from then on, also once the password is gone.
void SettingsTest::passwordKeepsFilePrivate()
{
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto others =
        QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    GSETTINGS settings;
    settings.values.archive = QStringLiteral("postgresql://u@127.0.0.1/a");
    settings.save();
    for (const char *location : {"postgresql://u:secret@127.0.0.1/a", "host=127.0.0.1 password='s e'",
                                 "postgresql://127.0.0.1/a?password=s", "sqlite:/x.db"}) {
        settings.values.archive = QString::fromLatin1(location);
        settings.save();
        const QString hosts[1] = {QStringLiteral("10.0.0.7")};
        settings.saveIpList(hosts, 1);
        QCOMPARE(QFile::permissions(settingsfile::path()) & (ownerOnly | others), ownerOnly);
    }
}

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
