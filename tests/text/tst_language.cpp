#include "text/ArchiveMessages.h"
#include "text/CodePage1254.h"
#include "text/Language.h"

#include <QSet>
#include <QTest>

class LanguageTest : public QObject
{
    Q_OBJECT

  private slots:
    void fillsTheChosenLanguage();
    void blanksBelongToTheTexts();
    void otherLanguagesFillNothing();
    void turkishFitsTheCodePage();
    void archiveMessagesNameTheArchive();
};

namespace
{
template <std::size_t S> int filled(const std::array<QString, S> &table)
{
    return int(std::count_if(table.begin(), table.end(), [](const QString &t) { return !t.isEmpty(); }));
}
} // namespace

void LanguageTest::fillsTheChosenLanguage()
{
    LANGUAGE english;
    fillLanguageTexts(english, 1);
    LANGUAGE turkish;
    fillLanguageTexts(turkish, 0);
    for (const LANGUAGE *texts : {&english, &turkish}) {
        QCOMPARE(filled(texts->messages), 8);
        // 47 of the window, 7 of busy transactions, 9 of export and chart, 1 of counts, 11 of the report,
        // 6 of keeping in the archive, 5 of new records only, 17 of the archive window, 5 of opening it,
        // 1 of identity, 2 of records not kept
        QCOMPARE(filled(texts->captions), 75 + 6 + 5 + 17 + 5 + 1 + 2);
        for (int unused : {5, 6, 7, 39, 58})
            QVERIFY(texts->captions[unused].isEmpty());
    }
    QCOMPARE(english.captions[13], QString("PULLREC "));
    QCOMPARE(turkish.captions[13], QString("LOG Okuma "));
    QCOMPARE(english.captions[14], QString("Connect"));
    QCOMPARE(turkish.captions[14], QString::fromUtf8("Bağlan"));
    QCOMPARE(english.captions[20], QString("ModBus Adsress (1-247)"));
    QCOMPARE(english.messages[0], QString("Not Enough Input... Please check communication parameters"));
    QCOMPARE(turkish.messages[2],
             QString::fromUtf8("BAĞLANTI HATASI. Lütfen ayarları ve bağlantıları kontrol ediniz!"));
    QCOMPARE(turkish.messages[5],
             QString::fromUtf8("İşlem başarıyla gerçekleştirildi, Lütfen, yeni Bilgileri "
                               "okumadan önce bu Uygulamayı yeniden başlatınız."));
}

void LanguageTest::blanksBelongToTheTexts()
{
    LANGUAGE english;
    fillLanguageTexts(english, 1);
    LANGUAGE turkish;
    fillLanguageTexts(turkish, 0);
    QCOMPARE(english.captions[40], QString("Selected Log data read completed Succesfully..."));
    QCOMPARE(turkish.captions[40], QString::fromUtf8(" Seçilen bilgiler başarıyla okundu..."));
    QCOMPARE(turkish.captions[16], QString("Bilgileri Oku "));
    QCOMPARE(english.captions[16], QString("Pull REC(s)..."));
    QCOMPARE(english.captions[36], QString(" Reading Log ..."));
    QCOMPARE(english.captions[49], QString("Select the 1000 records to download from the device... "));
    QCOMPARE(turkish.captions[49], QString::fromUtf8("Okumak istediğiniz 1000 veriyi seçiniz... "));
    QCOMPARE(english.captions[50], QString("Energy "));
    QCOMPARE(turkish.captions[50], QString("Enerji "));
}

void LanguageTest::otherLanguagesFillNothing()
{
    for (int lang : {-1, 2, 7}) {
        LANGUAGE texts;
        fillLanguageTexts(texts, lang);
        QCOMPARE(filled(texts.messages) + filled(texts.captions), 0);
    }
    LANGUAGE kept;
    fillLanguageTexts(kept, 1);
    fillLanguageTexts(kept, 7);
    QCOMPARE(kept.captions[14], QString("Connect"));
}

void LanguageTest::turkishFitsTheCodePage()
{
    LANGUAGE turkish;
    fillLanguageTexts(turkish, 0);
    auto check = [](const auto &table) {
        for (const QString &text : table)
            QCOMPARE(QString(decode1254(encode1254(text))), text);
    };
    check(turkish.messages);
    check(turkish.captions);
}

// Each refusal names the archive without its password and differs from the others, in both languages.
void LanguageTest::archiveMessagesNameTheArchive()
{
    const std::string location = "postgresql://u:hunter2@127.0.0.1/a";
    for (int lang : {0, 1}) {
        LANGUAGE texts;
        fillLanguageTexts(texts, lang);
        QCOMPARE(archiveOpenMessage(texts, ArchiveFault::None, location, "x"), QString());
        QSet<QString> seen;
        for (ArchiveFault fault : {ArchiveFault::Location, ArchiveFault::CannotOpen,
                                   ArchiveFault::NotAnArchive, ArchiveFault::NewerSchema}) {
            const QString text = archiveOpenMessage(texts, fault, location, "no route");
            QVERIFY2(text.contains(QStringLiteral("postgresql://u:***@127.0.0.1/a")), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("hunter2")) && !text.contains(u'%'), qPrintable(text));
            QCOMPARE(text.contains(QStringLiteral("no route")), fault == ArchiveFault::CannotOpen);
            seen.insert(text);
        }
        QCOMPARE(seen.size(), 4);
    }
}

QTEST_APPLESS_MAIN(LanguageTest)
#include "tst_language.moc"
