// The main window's frame, and the settings file as the window reads it when first shown and writes it
// when closed.

#include "UiHarness.h"
#include "ui/ArchiveDialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>

#include <fstream>

using namespace ui;

namespace
{

QByteArray emptyHistory()
{
    QByteArray list = "[IPLIST]\n";
    for (int i = 0; i < 10; ++i)
        list += QByteArray::number(i) + "=\n";
    return list;
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

  private slots:
    void cleanup() { settingsfile::remove(); }

    void frameAndInitialState()
    {
        ScratchDir scratch;
        auto form = openWindow();
        QVERIFY(form);
        QCOMPARE(form->size(), QSize(820, 598));
        QVERIFY(form->worker->suspended());
        QCOMPARE(form->checkedCount, 0);
        QCOMPARE(form->modelCode, qint16(0));
        QVERIFY(QDir(scratch.path() + "/DATA").exists());

        const int widths[] = {160, 110, 120, 150};
        const auto panels = form->StatusBar1->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(panels[i]->objectName(), QStringLiteral("StatusBar1Panel%1").arg(i));
            QCOMPARE(panels[i]->width(), widths[i]);
        }
        QVERIFY(form->iLedRectangle1->x() > panels[3]->x());

        // Locked until a connection.
        QCOMPARE(form->gridModel->rowCount(), 2);
        QCOMPARE(form->gridModel->columnCount(), 31);
        QCOMPARE(form->list1->item(78)->text(), QStringLiteral("78.In"));
        QVERIFY(!form->BitBtn3->isEnabled());
        QVERIFY(form->chkSector[0]->isHidden() && form->chkEnergy->isHidden());
    }

    // A first run's file, closed in serial mode: the same values and the empty host history.
    void firstRunFileClosedSerial()
    {
        ScratchDir scratch;
        auto form = openWindow(settingsfile::firstRun(1));
        QVERIFY(form);
        QVERIFY(form->RadioButton1->isChecked());
        QVERIFY(form->GroupBox2->isVisible() && !form->GroupBox1->isVisible());
        QCOMPARE(form->commMode, qint16(1));
        QCOMPARE(form->Adres_edit->text(), QStringLiteral("1"));
        const int com = form->Com_Combo->count() > 0 ? 0 : -1;
        QCOMPARE(form->Com_Combo->currentIndex(), com);
        QCOMPARE(form->worker->settings().timeout, 1000);
        QCOMPARE(form->worker->settings().pollDelay, 100);

        QVERIFY(form->close());
        QByteArray expected =
            settingsfile::firstRun(1).replace("[COM]\n1=0", "[COM]\n1=" + QByteArray::number(com));
        QCOMPARE(settingsfile::read(), expected + emptyHistory());
    }

    void normalRunClosedEthernet()
    {
        ScratchDir scratch;
        Settings s;
        s.mode = 0;
        s.ip = "127.0.0.9";
        s.com = 3;
        s.modbusId = 7;
        s.pollDelay = 55;
        s.timeout = 1500;
        s.tcpPort = 1502;
        auto form = openWindow(s);
        QVERIFY(form);
        QVERIFY(form->RadioButton2->isChecked());
        QCOMPARE(form->LabeledEdit2->text(), QStringLiteral("1502"));
        QVERIFY(!form->GroupBox2->isVisible() && form->GroupBox1->isVisible());
        QCOMPARE(form->commMode, qint16(0));
        QCOMPARE(form->LabeledEdit3->text(), QStringLiteral("7"));
        QCOMPARE(form->Adres_edit->text(), QStringLiteral("1"));
        QCOMPARE(form->LabeledEdit1->text(), QStringLiteral("127.0.0.9"));
        QCOMPARE(form->worker->settings().timeout, 1500);
        QCOMPARE(form->worker->settings().pollDelay, 55);

        form->LabeledEdit3->setText(QStringLiteral("9"));
        form->LabeledEdit1->setText(QStringLiteral("127.0.0.8"));
        form->LabeledEdit2->setText(QStringLiteral("1503"));
        QVERIFY(form->close());
        Settings saved = s;
        saved.modbusId = 9;
        saved.ip = "127.0.0.8";
        saved.tcpPort = 1503;
        QCOMPARE(settingsfile::read(), saved.bytes() + emptyHistory());
    }

    // Timings are loaded in serial mode too, so a later close in Ethernet mode saves them, not 0 and 0.
    void serialStartKeepsTimings()
    {
        ScratchDir scratch;
        Settings s;
        s.pollDelay = 55;
        s.timeout = 1500;
        auto form = openWindow(s);
        QVERIFY(form);
        QCOMPARE(form->worker->settings().timeout, 1500);
        QCOMPARE(form->worker->settings().pollDelay, 55);
        form->RadioButton2->click();
        QVERIFY(form->close());
        const QByteArray saved = settingsfile::read();
        QVERIFY2(saved.contains("[POLLDELAY]\n1=55\n[TIMEOUT]\n1=1500\n"), saved.constData());
    }

    void badAndMissingValues()
    {
        ScratchDir scratch;
        auto form =
            openWindow(QByteArray("[LANG]\n1=1\n[MODE]\n1=0\n[MODBUSID]\n1=abc\n[TIMEOUT]\n1=0x10\n"));
        QVERIFY(form);
        QCOMPARE(form->LabeledEdit3->text(), QStringLiteral("1"));
        QCOMPARE(form->LabeledEdit1->text(), QString::fromLatin1(GSETTINGS::defaultHost));
        QCOMPARE(form->worker->settings().timeout, 16);
        QCOMPARE(form->worker->settings().pollDelay, 100);
        form.reset();

        auto emptyHost = openWindow(QByteArray("[MODE]\n1=0\n[IP]\n1=\n"));
        QVERIFY(emptyHost);
        QVERIFY(emptyHost->LabeledEdit1->text().isEmpty());
    }

    // A hand-edited MODE shows the serial panel; a COM index past the list selects nothing.
    void modeAndComOutOfRange()
    {
        ScratchDir scratch;
        Settings s;
        s.mode = 5;
        s.com = 99;
        auto form = openWindow(s);
        QVERIFY(form);
        QVERIFY(form->RadioButton1->isChecked());
        QVERIFY(form->GroupBox2->isVisible());
        QCOMPARE(form->commMode, qint16(1));
        QCOMPARE(form->Com_Combo->currentIndex(), -1);
        QVERIFY(form->Com_Combo->currentText().isEmpty());
        QVERIFY(form->close());
        Settings saved = s;
        saved.mode = 1;
        saved.com = -1;
        QCOMPARE(settingsfile::read(), saved.bytes() + emptyHistory());
    }

    // A device path typed into the port box is no entry of the list, so no index is kept for it.
    void typedPortIsNoIndex()
    {
        ScratchDir scratch;
        auto form = openWindow();
        QVERIFY(form);
        form->Com_Combo->setEditText(QStringLiteral("/dev/serial/by-id/usb-analyzer"));
        QCOMPARE(form->Com_Combo->currentText(), QStringLiteral("/dev/serial/by-id/usb-analyzer"));
        QVERIFY(form->close());
        QVERIFY(settingsfile::read().contains("[COM]\n1=-1\n"));
    }

    void badAddressKeepsWindowOpen()
    {
        ScratchDir scratch;
        auto form = openWindow();
        QVERIFY(form);
        const QByteArray before = settingsfile::read();
        form->Adres_edit->setText(QStringLiteral("x1"));
        ModalAnswer box;
        QVERIFY(!form->close());
        QVERIFY(box.wait());
        QCOMPARE(box.text(), QStringLiteral("'x1' is not a valid integer value"));
        QVERIFY(form->isVisible());
        QCOMPARE(settingsfile::read(), before);
    }

    void unwritableFileKeepsWindowOpen()
    {
        ScratchDir scratch;
        auto form = openWindow();
        QVERIFY(form);
        QVERIFY(settingsfile::block());
        ModalAnswer box;
        QVERIFY(!form->close());
        QVERIFY(box.wait());
        QCOMPARE(box.text(), QStringLiteral("Unable to write to %1").arg(settingsfile::path()));
        QVERIFY(form->isVisible());

        // After a refused write, an address that does not convert still keeps the window open.
        form->Adres_edit->setText(QStringLiteral("x1"));
        ModalAnswer conversion;
        QVERIFY(!form->close());
        QVERIFY(conversion.wait());
        QCOMPARE(conversion.text(), QStringLiteral("'x1' is not a valid integer value"));
        QVERIFY(form->isVisible());
        settingsfile::remove();
    }

    // The archive's section is written only once chosen, and read back as the dialog left it.
    void archiveChoiceKept()
    {
        ScratchDir scratch;
        auto form = openWindow(Settings{}.bytes());
        QVERIFY(form);
        form->archiveAction->trigger();
        auto *dialog = form->findChild<ArchiveDialog *>();
        QVERIFY(dialog && dialog->location().isEmpty() && dialog->keep());
        dialog->setValues(QStringLiteral("postgresql://pullrec@127.0.0.1/archive"), false);
        dialog->accept();
        QVERIFY(form->close());
        const QByteArray section = "[ARCHIVE]\nLOCATION=postgresql://pullrec@127.0.0.1/archive\nKEEP=0\n";
        QCOMPARE(settingsfile::read(), Settings{}.bytes() + section + emptyHistory());

        form = openWindow(Settings{}.bytes() + section);
        QVERIFY(form);
        form->archiveAction->trigger();
        dialog = form->findChild<ArchiveDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->location(), QStringLiteral("postgresql://pullrec@127.0.0.1/archive"));
        QVERIFY(!dialog->keep());
    }

    // A password shows as *** until revealed, and comes back whole; a relative file is made absolute
    // when chosen; a file that is no archive this version reads is refused in the operator's language;
    // a location outside the file's code page comes back as chosen after the window closed.
    void archiveDialogLocations()
    {
        ScratchDir scratch;
        {
            std::ofstream(QDir::current().filePath("junk.db").toStdString()) << std::string(4096, 'x');
        }
        auto form = openWindow(Settings{}.bytes());
        QVERIFY(form);
        form->archiveAction->trigger();
        auto *dialog = form->findChild<ArchiveDialog *>();
        QVERIFY(dialog);
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("locationEdit"));
        auto *reveal = dialog->findChild<QToolButton *>(QStringLiteral("revealButton"));
        auto *problem = dialog->findChild<QLabel *>(QStringLiteral("problem"));

        const QString withPassword = QStringLiteral("postgresql://u:s%40cr3t@127.0.0.1/a");
        dialog->setValues(withPassword, true);
        QCOMPARE(edit->text(), QStringLiteral("postgresql://u:***@127.0.0.1/a"));
        QCOMPARE(dialog->location(), withPassword);
        reveal->click();
        QCOMPARE(edit->text(), withPassword);
        reveal->click();
        QCOMPARE(edit->text(), QStringLiteral("postgresql://u:***@127.0.0.1/a"));
        edit->setText(QStringLiteral("postgresql://u:***@127.0.0.2/b")); // another host, the same password
        QCOMPARE(dialog->location(), QStringLiteral("postgresql://u:s%40cr3t@127.0.0.2/b"));

        struct Row {
            QString typed;
            QString refusal; // empty: accepted
        };
        const Row rows[] = {
            {QStringLiteral("sqlite:"), QStringLiteral("sqlite: names no archive")},
            {QStringLiteral("sqlite:junk.db"), QStringLiteral("sqlite:%1 holds no archive or is damaged")
                                                   .arg(QDir::current().filePath("junk.db"))},
            {QStringLiteral("sqlite:sub/../kept.db"), QString()},
        };
        for (const Row &row : rows) {
            dialog->setValues(row.typed, true);
            dialog->accept();
            QCOMPARE(dialog->isVisible(), !row.refusal.isEmpty());
            if (!row.refusal.isEmpty())
                QVERIFY2(problem->text().startsWith(row.refusal), qPrintable(problem->text()));
        }
        QCOMPARE(form->gsettings->values.archive,
                 QStringLiteral("sqlite:") + QDir::current().filePath("kept.db"));

        const QString cyrillic =
            QStringLiteral("sqlite:") + QDir::current().filePath(QStringLiteral("Документы-pullrec.db"));
        QVERIFY(QTest::qWaitFor([&] { return !form->findChild<ArchiveDialog *>(); }));
        form->archiveAction->trigger();
        dialog = form->findChild<ArchiveDialog *>();
        QVERIFY(dialog);
        dialog->setValues(cyrillic, true);
        dialog->accept();
        QVERIFY(form->close());
        form = openWindow(settingsfile::read());
        QVERIFY(form);
        QCOMPARE(form->gsettings->values.archive, cyrillic);
    }

    void hostHistory()
    {
        ScratchDir scratch;
        QByteArray file = Settings{}.bytes() + "[IPLIST]\n0=127.0.0.5\n1=\n2=127.0.0.7\n";
        auto form = openWindow(file);
        QVERIFY(form);
        QCOMPARE(form->ipList[0], QStringLiteral("127.0.0.5"));
        QCOMPARE(form->ipList[2], QStringLiteral("127.0.0.7"));
        QVERIFY(form->ipList[9].isEmpty());

        QCOMPARE(form->FindIpSlot(QStringLiteral("127.0.0.5")), 11);
        QCOMPARE(form->FindIpSlot(QStringLiteral("127.0.0.6")), 1);
        for (int i = 0; i < 10; ++i)
            form->ipList[i] = QStringLiteral("127.0.1.%1").arg(i);
        QCOMPARE(form->FindIpSlot(QStringLiteral("127.0.0.6")), 9);
        QCOMPARE(form->FindIpSlot(QStringLiteral("127.0.1.3")), 11);
        form->ipList[1].clear();
        form->ipList[3].clear();

        // The host box's context menu offers the history; a choice fills the box.
        form->RadioButton2->click();
        form->iPopPopup(QPoint(2, 2));
        QTRY_VERIFY(form->iPop->isVisible());
        const auto actions = form->iPop->actions();
        QCOMPARE(actions.size(), 8);
        QCOMPARE(actions[2]->text(), QStringLiteral("127.0.1.4"));
        actions[2]->trigger();
        form->iPop->close();
        QCOMPARE(form->LabeledEdit1->text(), QStringLiteral("127.0.1.4"));

        QVERIFY(form->close());
        const QByteArray saved = settingsfile::read();
        QVERIFY(saved.endsWith(
            "[IPLIST]\n0=127.0.1.0\n1=\n2=127.0.1.2\n3=\n4=127.0.1.4\n5=127.0.1.5\n6=127.0.1.6\n"
            "7=127.0.1.7\n8=127.0.1.8\n9=127.0.1.9\n"));
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
