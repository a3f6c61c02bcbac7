/*
 * Checks how the activation listener turns events into entries. Each entry has a header with a
 * timestamp, padded to 43 characters, and a body made of the event kind and its text. A
 * TimedListener subclass forwards to storeEvent with a chosen moment, so the elapsed-time text in
 * headers comes out exact. Small Form, MenuItem and Plain classes feed the call* methods. The
 * tests cover header and body formats, the entry bound, the two global listeners, newest-first
 * text dumps, and how mergeListener interleaves another listener's entries by time and restamps
 * the elapsed times.
 */
#include "diag/activation_listener.h"

#include <gtest/gtest.h>

#include "diag/logger.h"
#include "platform/datetime.h"

using namespace qx;

namespace {

// A listener whose events can be given their moment.
class TimedListener : public TActivationListenerToList {
public:
    // Passes an explicit time to storeEvent, so the expected headers do not depend on the current
    // clock.
    void storeAt(UStringView kind, UStringView text, TDateTime when) { storeEvent(kind, text, when); }
};

// Returns a fixed name and caption. The activate cases show the listener writes the name in
// brackets, followed by the caption.
class Form : public TListenedForm {
public:
    Form(UString n, UString c) : fName(std::move(n)), fCaption(std::move(c)) {}
    UString Name() const override { return fName; }
    UString Caption() const override { return fCaption; }

private:
    UString fName, fCaption;
};

// The "menu with form" case passes a Form and gets nothing recorded, while this item is recorded
// by callMenureplay.
class MenuItem : public TListenedMenuItem {
public:
    UString Name() const override { return u"miSave"; }
    UString Caption() const override { return U("Mentés"); }
};

// Neither a form nor a menu item, so callActivate records nothing for it.
class Plain : public TListenedObject {
public:
    UString Name() const override { return u"button"; }
};

// Every test event falls on the same day, so only the time-of-day parts change the header text.
TDateTime at(int h, int m, int s, int ms) { return EncodeDate(2026, 3, 15) + EncodeTime(h, m, s, ms); }

// Right-pads with spaces to n characters and returns longer strings unchanged. Headers are
// compared after padding to 43.
UString pad(UString s, std::size_t n)
{
    if (s.size() < n) s += UString(n - s.size(), u' ');
    return s;
}

}  // namespace

// Elapsed time is measured from the previous entry. 10:00:02.005 minus 10:00:00.000 gives "( 2 sec
// 5 ms )". 10:01:02.005 minus 10:00:02.005 gives "( 60 sec 0 ms )", so whole seconds are never
// folded into minutes. The first entry has no elapsed part. The kind is padded to 17 characters
// before ">  ".
TEST(ActivationListener, HeadersCarryTimeAndElapsedPaddedTo43)
{
    TimedListener l;
    l.storeAt(u"Custom", u"one", at(10, 0, 0, 0));
    l.storeAt(u"Custom", u"two", at(10, 0, 2, 5));
    l.storeAt(u"Custom", u"three", at(10, 1, 2, 5));
    ASSERT_EQ(l.Entries().size(), 3u);
    EXPECT_EQ(l.Entries()[0].header, pad(u"2026.03.15 10:00:00.000", 43));
    EXPECT_EQ(l.Entries()[1].header, pad(u"2026.03.15 10:00:02.005 ( 2 sec 5 ms )", 43));
    EXPECT_EQ(l.Entries()[2].header, pad(u"2026.03.15 10:01:02.005 ( 60 sec 0 ms )", 43));
    EXPECT_EQ(l.Entries()[0].body, u"Custom           >  one");
}

// With the bound at 50, the 51st event pushes out the entry with body "1". That leaves "2" through
// "51" in insertion order.
TEST(ActivationListener, BoundDropsTheOldestOnePerEvent)
{
    TimedListener l;
    l.SetMaxListItemCount(50);
    for (int i = 1; i <= 51; ++i) l.storeAt(u"Custom", IntToStr(i), at(9, 0, 0, i));
    ASSERT_EQ(l.Entries().size(), 50u);
    EXPECT_EQ(l.Entries().front().body, u"Custom           >  2");
    EXPECT_EQ(l.Entries().back().body, u"Custom           >  51");
}

// Both Init functions create list listeners with different bounds: 50 for database events and 200
// for form events. Finalize empties both global pointers.
TEST(ActivationListener, GlobalsHaveTheirBounds)
{
    InitDbActivationListener();
    InitFormActivationListener();
    auto* db = dynamic_cast<TActivationListenerToList*>(dbActivationListener.get());
    auto* forms = dynamic_cast<TActivationListenerToList*>(formActivationListener.get());
    ASSERT_TRUE(db && forms);
    EXPECT_EQ(db->maxListItemCount(), 50);
    EXPECT_EQ(forms->maxListItemCount(), 200);
    FinalizeDbActivationListener();
    FinalizeFormActivationListener();
    EXPECT_FALSE(dbActivationListener);
    EXPECT_FALSE(formActivationListener);
}

// An empty expected body means the call must record no entry at all.
struct BodyCase {
    const char* name;
    std::function<void(TActivationListenerToList&)> call;
    std::u16string body;  // empty: nothing recorded
};

class ListenerBodies : public ::testing::TestWithParam<BodyCase> {};

// The header length is always 43 here, because it is padded whatever the clock reads.
TEST_P(ListenerBodies, RecordsKindAndText)
{
    TActivationListenerToList l;
    GetParam().call(l);
    if (GetParam().body.empty()) {
        EXPECT_TRUE(l.Entries().empty());
        return;
    }
    ASSERT_EQ(l.Entries().size(), 1u);
    EXPECT_EQ(l.Entries()[0].body, GetParam().body);
    EXPECT_EQ(l.Entries()[0].header.size(), 43u);
}

// In the SQL cases the name and the database are trimmed and written as "name -> database",
// followed by CR LF and the SQL. The message dialog puts each line of its text on its own line,
// indented by ten spaces. An exception body shows its message twice, separated by "   >   ".
INSTANTIATE_TEST_SUITE_P(
    Cases, ListenerBodies,
    ::testing::Values(
        BodyCase{"activate",
                 [](auto& l) {
                     Form f(u"MainFrm", U("NAV üzemanyagár"));
                     l.callActivate(&f);
                 },
                 U("FormActivate     >  [MainFrm]   >   NAV üzemanyagár")},
        BodyCase{"deactivate",
                 [](auto& l) {
                     Form f(u"F", u"C");
                     l.callDeactivate(&f);
                 },
                 u"FormDeactivate   >  [F]   >   C"},
        BodyCase{"activate plain",
                 [](auto& l) {
                     Plain p;
                     l.callActivate(&p);
                 },
                 u""},
        BodyCase{"activate null", [](auto& l) { l.callActivate(nullptr); }, u""},
        BodyCase{"menu",
                 [](auto& l) {
                     MenuItem m;
                     l.callMenureplay(&m);
                 },
                 U("MenuReplay       >  [miSave]   >   Mentés")},
        BodyCase{"menu with form",
                 [](auto& l) {
                     Form f(u"F", u"C");
                     l.callMenureplay(&f);
                 },
                 u""},
        BodyCase{"sql unknown", [](auto& l) { l.callSqlUnknown(u"SELECT 1", u" db.fdb ", u" QrS "); },
                 u"SQL.Unknown      >  QrS -> db.fdb\r\nSELECT 1"},
        BodyCase{"sql open", [](auto& l) { l.callSqlOpen(u"S", u"D", u"N"); }, u"OPENSQL          >  N -> D\r\nS"},
        BodyCase{"sql exec", [](auto& l) { l.callSqlExec(u"S", u"D", u"N"); }, u"EXECSQL          >  N -> D\r\nS"},
        BodyCase{"custom", [](auto& l) { l.callCustom(u"x"); }, u"Custom           >  x"},
        BodyCase{"message dialog", [](auto& l) { l.callMessageDialog(u"Error", u"first\r\nsecond"); },
                 u"MessageDlg  [ Error ]  >  \r\n          first\r\n          second\r\n"},
        BodyCase{"exception", [](auto& l) { l.callExceptionWithoutForm(Exception(u"boom")); },
                 u"Exception        >  boom   >   boom"},
        BodyCase{"nested exception",
                 [](auto& l) {
                     // std::throw_with_nested makes the outer exception carry the inner one. The
                     // expected body lists the outer message, then the inner one on the next line.
                     try {
                         try {
                             throw Exception(u"inner");
                         } catch (...) {
                             std::throw_with_nested(Exception(u"outer"));
                         }
                     } catch (const std::exception& e) {
                         l.callExceptionWithoutForm(e);
                     }
                 },
                 u"Exception        >  outer\r\ninner   >   outer"},
        BodyCase{"exception with null form", [](auto& l) { l.callExceptionWithForm(nullptr, Exception(u"e")); },
                 u"Exception        >  e   >   e"}),
    [](const auto& info) {
        // gtest parameter names may only contain letters, digits and underscores, so spaces become
        // underscores.
        std::string n = info.param.name;
        for (char& c : n)
            if (c == ' ') c = '_';
        return n;
    });

// With a non-null form, two entries are stored. A call-stack entry comes first. Then comes the
// exception entry, with the form name and caption before ">>>".
TEST(ActivationListener, ExceptionWithFormStoresCallStackThenException)
{
    TActivationListenerToList l;
    Form f(u"MainFrm", u"Main");
    l.callExceptionWithForm(&f, Exception(u"bad"));
    ASSERT_EQ(l.Entries().size(), 2u);
    const UString& stack = l.Entries()[0].body;
    ASSERT_EQ(stack.rfind(u"Call_Stack       >  $", 0), 0u);
    // 64-bit addresses in full: at least 8 hexadecimal digits each
    UString first = stack.substr(21, stack.find(u',') - 21);
    EXPECT_GE(first.size(), 8u);
    EXPECT_EQ(first.find_first_not_of(u"0123456789abcdef"), UString::npos);
    EXPECT_EQ(l.Entries()[1].body, u"Exception        >  [MainFrm]   >   Main   >>>   bad   >   bad");
}

// With no entries the text is empty. Otherwise entries appear newest first, each as header + "
// >>>  " + body + CR LF, and multi-line bodies are kept whole.
TEST(ActivationListener, StoredDataIsNewestFirst)
{
    TimedListener l;
    EXPECT_EQ(l.getStoredDataToText(), u"");
    l.storeAt(u"Custom", u"old", at(8, 0, 0, 0));
    l.storeAt(u"Custom", u"two\r\nlines", at(8, 0, 0, 250));
    EXPECT_EQ(l.getStoredDataToText(), pad(u"2026.03.15 08:00:00.250 ( 0 sec 250 ms )", 43) +
                                           u"  >>>  Custom           >  two\r\nlines\r\n" +
                                           pad(u"2026.03.15 08:00:00.000", 43) + u"  >>>  Custom           >  old\r\n");
}

// With 2 as the second argument, each merged-in body gains two leading spaces and a trailing CR
// LF. Own bodies stay as they were. Elapsed times are recomputed against each entry's new
// predecessor: o2 at 2.500 minus o1 at 1.000 gives 1 sec 500 ms, and m1 at 5.000 minus o2 gives 2
// sec 500 ms.
TEST(ActivationListener, MergeInterleavesByTimeAndRestampsElapsedTimes)
{
    TimedListener mine, other;
    mine.storeAt(u"Custom", u"m1", at(10, 0, 5, 0));
    mine.storeAt(u"Custom", u"m2", at(10, 0, 9, 0));
    other.storeAt(u"Custom", u"o1", at(10, 0, 1, 0));
    other.storeAt(u"Custom", u"o2", at(10, 0, 2, 500));
    other.storeAt(u"Custom", u"o3", at(10, 0, 7, 0));
    mine.mergeListener(&other, 2);
    const auto& e = mine.Entries();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].body, u"  Custom           >  o1\r\n");
    EXPECT_EQ(e[1].body, u"  Custom           >  o2\r\n");
    EXPECT_EQ(e[2].body, u"Custom           >  m1");
    EXPECT_EQ(e[3].body, u"  Custom           >  o3\r\n");
    EXPECT_EQ(e[4].body, u"Custom           >  m2");
    EXPECT_EQ(e[0].header, pad(u"2026.03.15 10:00:01.000", 43));
    EXPECT_EQ(e[1].header, pad(u"2026.03.15 10:00:02.500 ( 1 sec 500 ms )", 43));
    EXPECT_EQ(e[2].header, pad(u"2026.03.15 10:00:05.000 ( 2 sec 500 ms )", 43));
    EXPECT_EQ(e[3].header, pad(u"2026.03.15 10:00:07.000 ( 2 sec 0 ms )", 43));
    EXPECT_EQ(e[4].header, pad(u"2026.03.15 10:00:09.000 ( 2 sec 0 ms )", 43));
    // the source keeps its own entries
    EXPECT_EQ(other.Entries().size(), 3u);
}

// With 0, merged bodies come in unchanged. Restamping gives "second" 10:30 minus 10:00 = 1800 sec.
// "m0", now preceded by "second", also gets 1800 sec. The first header has no elapsed text.
TEST(ActivationListener, MergeCutsTheFirstHeaderAndIgnoresOtherKinds)
{
    TimedListener mine, other;
    mine.storeAt(u"Custom", u"m0", at(11, 0, 0, 0));
    mine.storeAt(u"Custom", u"m1", at(11, 0, 3, 0));
    other.storeAt(u"Custom", u"first", at(10, 0, 0, 0));
    other.storeAt(u"Custom", u"second", at(10, 30, 0, 0));
    // both source entries are earlier, so they go in front in their order
    mine.mergeListener(&other, 0);
    ASSERT_EQ(mine.Entries().size(), 4u);
    EXPECT_EQ(mine.Entries()[0].header, pad(u"2026.03.15 10:00:00.000", 43));
    EXPECT_EQ(mine.Entries()[1].header, pad(u"2026.03.15 10:30:00.000 ( 1800 sec 0 ms )", 43));
    EXPECT_EQ(mine.Entries()[2].header, pad(u"2026.03.15 11:00:00.000 ( 1800 sec 0 ms )", 43));
    EXPECT_EQ(mine.Entries()[1].body, u"Custom           >  second");

    // Overrides every listener method with an empty body. Merging a listener that is not a list
    // listener leaves the entries as they were.
    struct NotAList : TActivationListener {
        void callActivate(const TListenedObject*) override {}
        void callDeactivate(const TListenedObject*) override {}
        void callMenureplay(const TListenedObject*) override {}
        void callSqlUnknown(UStringView, UStringView, UStringView) override {}
        void callSqlOpen(UStringView, UStringView, UStringView) override {}
        void callSqlExec(UStringView, UStringView, UStringView) override {}
        void callCustom(UStringView) override {}
        void callExceptionWithForm(const TListenedForm*, const std::exception&) override {}
        void callExceptionWithoutForm(const std::exception&) override {}
        void callMessageDialog(UStringView, UStringView) override {}
        UString getStoredDataToText() override { return {}; }
        void mergeListener(TActivationListener*, std::int32_t) override {}
    } notAList;
    mine.mergeListener(&notAList, 4);
    EXPECT_EQ(mine.Entries().size(), 4u);
}

// Bounding to 2 drops "a", so "b" keeps its "( 1 sec 0 ms )" header. Merging then cuts that text
// from the new first entry, but the space after the time stays. "c" is restamped as 4 minus 1 = 3
// sec.
TEST(ActivationListener, MergeOfAFirstEntryWithElapsedTextDropsIt)
{
    TimedListener mine, other;
    mine.storeAt(u"Custom", u"a", at(12, 0, 0, 0));
    mine.storeAt(u"Custom", u"b", at(12, 0, 1, 0));
    // Merging this listener adds no entries; it only makes the restamping run.
    TimedListener empty;
    // drop the first entry by bounding, so the oldest left has an elapsed text
    mine.SetMaxListItemCount(2);
    mine.storeAt(u"Custom", u"c", at(12, 0, 4, 0));
    ASSERT_NE(mine.Entries()[0].header.find(u'('), UString::npos);
    mine.mergeListener(&empty, 0);
    EXPECT_EQ(mine.Entries()[0].header, pad(u"2026.03.15 12:00:01.000 ", 43));
    EXPECT_EQ(mine.Entries()[1].header, pad(u"2026.03.15 12:00:04.000 ( 3 sec 0 ms )", 43));
}
