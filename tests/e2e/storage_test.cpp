// The storage step inside the program's main window, on an embedded
// database: the question's exact text and buttons, no transaction held
// while it is on screen, and the order of the questions.
#include <gtest/gtest.h>

#include <deque>

#include "app/main_frm.h"
#include "db/qx_field_helpers.h"
#include "e2e_support.h"

using namespace qx;
using namespace qx_e2e;

namespace {

// Plays the user: answers questions from a script and notes each question
// with whether the database was in a transaction while it was shown.
class AnsweringUser : public TWindowBackend {
public:
    struct Question {
        UString text;
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        TModalResult defaultButton;
        bool inTransaction;  // the database held a transaction open meanwhile
    };
    std::vector<Question> questions;
    std::deque<TModalResult> answers;
    TMainFrm* form = nullptr;

    UString Name() const override { return u"answering"; }
    void CreateFormWindow(TForm&) override {}
    void DestroyFormWindow(TForm&) override {}
    void ControlChanged(TForm&, TControl&) override {}
    void SetCursor(TForm&, TCursor) override {}
    void CloseForm(TForm&) override {}
    void RunMainForm(TApplication&, TForm&) override {}
    void ProcessMessages() override {}
    TModalResult MessageDlg(UStringView text, TMsgDlgType type, TMsgDlgButtons buttons,
                            TModalResult defaultButton) override
    {
        bool open = false;
        if (form) {
            TFbTransaction* read = form->Quorvex->InternalReadTransaction();
            open = form->Quorvex->InTransaction() || (read && read->Active());
        }
        questions.push_back({UString(text), type, buttons, defaultButton, open});
        if (answers.empty()) return TModalResult::mrNo;
        const TModalResult a = answers.front();
        answers.pop_front();
        return a;
    }
    void ShowException(UStringView, UStringView) override {}
};

class StorageTest : public ::testing::Test {
protected:
    StorageTest() : fUser(new AnsweringUser), fApp(std::unique_ptr<TWindowBackend>(fUser)), fForm(fApp)
    {
        SetHungarianFormatSettings();
        fUser->form = &fForm;
        TFbConnection con;
        fDb.Apply(con);
        con.Open();
        ExecAll(con, DemoSchemaStatements());
        con.Close();
        fForm.Quorvex->initConnection(QxDbFirebird, fDb.DatabasePath(), qx_test::FirebirdTestDb::UserName(),
                                      qx_test::FirebirdTestDb::Password(), u"WIN1250", QxTrReadCommitted, nullptr);
        fForm.Quorvex->SetConnected(true);
        for (int m = 0; m < 12; ++m) {
            const MonthPrices& p = SampleMonths[m];
            fForm.haviarak[static_cast<std::size_t>(m)] = {float(p.petrol), 0, float(p.mixture),
                                                           float(p.diesel), 0, float(p.lpg)};
        }
    }

    qx_test::FirebirdTestDb fDb;
    AnsweringUser* fUser;
    TApplication fApp;
    TMainFrm fForm;
};

}  // namespace

TEST_F(StorageTest, TheQuestionTextIsExactAndNoTransactionWaitsForTheAnswer)
{
    for (const char* sql : {"INSERT INTO UZAAR (UZAID, DATUM, UZAAR) VALUES (4, '2026-05-01', 0.5)",
                            "INSERT INTO UZAAR (UZAID, DATUM, UZAAR) VALUES (1, '2026-03-01', 512.3)"})
        fForm.Quorvex->ExecuteDirect(FromUtf8(sql));
    fUser->answers = {TModalResult::mrYes, TModalResult::mrNo};
    EXPECT_TRUE(fForm.AdatBetolt());
    ASSERT_EQ(fUser->questions.size(), 2u);
    EXPECT_EQ(fUser->questions[0].text,
              U("Az alábbi üzemanyag típusnál: Ólmozatlan Benzin ESZ-95 a 2026.03.01 dátumhoz rögzített ár: 512.30 "
                "eltér a NAV által megadott ártól: 645.00\r\rKívánja az NAV által megadott árat rögzíteni?"));
    EXPECT_EQ(fUser->questions[1].text,
              U("Az alábbi üzemanyag típusnál: LPG autógáz a 2026.05.01 dátumhoz rögzített ár: .50 "
                "eltér a NAV által megadott ártól: 390.00\r\rKívánja az NAV által megadott árat rögzíteni?"));
    for (const auto& q : fUser->questions) {
        EXPECT_EQ(q.type, TMsgDlgType::mtConfirmation);
        // Two differing prices: the box also offers the answers for all.
        EXPECT_EQ(q.buttons, TMsgDlgButtons::mbYesNoAll);
        EXPECT_EQ(q.defaultButton, TModalResult::mrYes);
        EXPECT_FALSE(q.inTransaction);
    }
    EXPECT_FALSE(fForm.Quorvex->InTransaction());
    // Yes replaced March petrol; No kept the LPG price of May.
    EXPECT_EQ(fForm.Quorvex->getString(
                  u"SELECT CAST(UZAAR AS VARCHAR(20)) FROM UZAAR WHERE UZAID = 1 AND DATUM = '2026-03-01'", u""),
              u"645.00");
    EXPECT_EQ(fForm.Quorvex->getString(
                  u"SELECT CAST(UZAAR AS VARCHAR(20)) FROM UZAAR WHERE UZAID = 4 AND DATUM = '2026-05-01'", u""),
              u"0.50");
    EXPECT_EQ(fForm.Quorvex->getInteger(u"SELECT COUNT(*) FROM UZAAR", -1), 48);
}

TEST_F(StorageTest, FuelTypesAndEmptyGrids)
{
    // A name with more after "Keverék" matches no test; one with more after
    // "Benzin ESZ-95" is petrol.
    fForm.Quorvex->ExecuteDirect(U("UPDATE UZA_APEH SET UZA_MEGNEV = 'Keverék 1:50' WHERE UZA_ID = 3"));
    fForm.Quorvex->ExecuteDirect(U("UPDATE UZA_APEH SET UZA_MEGNEV = 'Benzin ESZ-95 E10' WHERE UZA_ID = 1"));
    EXPECT_TRUE(fForm.AdatBetolt());
    EXPECT_EQ(fForm.Uzemanyagok.size(), 5u);
    EXPECT_EQ(fForm.Quorvex->getInteger(u"SELECT COUNT(*) FROM UZAAR WHERE UZAID = 3", -1), 0);
    EXPECT_EQ(fForm.Quorvex->getInteger(u"SELECT COUNT(*) FROM UZAAR WHERE UZAID = 1", -1), 12);
    EXPECT_EQ(fForm.Quorvex->getInteger(u"SELECT COUNT(*) FROM UZAAR WHERE UZAID = 5", -1), 0);

    // A grid of zeros writes nothing and asks nothing.
    fForm.Quorvex->ExecuteDirect(u"DELETE FROM UZAAR");
    fForm.haviarak = {};
    EXPECT_TRUE(fForm.AdatBetolt());
    EXPECT_TRUE(fUser->questions.empty());
    EXPECT_EQ(fForm.Quorvex->getInteger(u"SELECT COUNT(*) FROM UZAAR", -1), 0);

    // No fuel type in use: nothing at all.
    fForm.Quorvex->ExecuteDirect(u"DELETE FROM UZA WHERE UZAID > 0");
    EXPECT_TRUE(fForm.AdatBetolt());
    EXPECT_TRUE(fForm.Uzemanyagok.empty());
}

TEST_F(StorageTest, EachStatementOfTheStepIsPreparedOnce)
{
    // The fuel types and a date's stored price (one query), then, for every
    // fuel type in turn, its lock, the year's prices and the insert (the
    // other query, cycling through the three texts).
    auto before = fForm.Quorvex->PreparedStatements();
    EXPECT_TRUE(fForm.AdatBetolt());
    EXPECT_EQ(fForm.Quorvex->PreparedStatements() - before, 5u);
    EXPECT_EQ(fForm.Quorvex->getInteger(u"SELECT COUNT(*) FROM UZAAR", -1), 48);

    // Replacing: per price the lock, the delete and the insert; only the
    // delete is new to the query.
    fForm.Quorvex->ExecuteDirect(
        u"UPDATE UZAAR SET UZAAR = 1 WHERE UZAID IN (1, 4) AND DATUM IN ('2026-03-01', '2026-04-01')");
    fUser->answers = {TModalResult::mrYes, TModalResult::mrYes, TModalResult::mrYes, TModalResult::mrYes};
    before = fForm.Quorvex->PreparedStatements();
    EXPECT_TRUE(fForm.AdatBetolt());
    EXPECT_EQ(fForm.Quorvex->PreparedStatements() - before, 1u);
    EXPECT_EQ(fUser->questions.size(), 4u);
    EXPECT_EQ(fForm.Quorvex->getInteger(u"SELECT COUNT(*) FROM UZAAR WHERE UZAAR = 1", -1), 0);
}
