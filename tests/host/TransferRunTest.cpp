// Transfers through the real tolvane: the test plug-ins write their requests
// and read what they are handed by the byte offsets of the records alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TolvaneRun.h"
#include "support/TextLines.h"

namespace {

// The four bytes the plug-ins write at an engine-defined offset, read as one
// number, as far as they lie within the first `size` bytes of the record.
std::string Pattern(unsigned offset, unsigned size = 4096) {
    // Bytes past the record's end stay zero, as the host's cleared copy has them.
    unsigned value = 0;
    for (unsigned i = 0; i < 4 && offset + i < size; i++) {
        // Each byte is the low byte of its offset xor 0x5A, lowest offset in the lowest bits.
        // Offset 20 gives 4E, 4F, 4C, 4D and so "4D4C4F4E"; offset 60 with size 61 has one byte
        // left and gives "00000066".
        value |= (((offset + i) ^ 0x5Au) & 0xFFu) << (8 * i);
    }
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", value);
    return text;
}

// The pointer an engine traced for a shared save slot ("save_get(2) -> 0x...").
std::string SavePointer(const TolvaneRun& run, const std::string& key, int slot) {
    // The closing bracket and arrow are part of the prefix, so only the traced call for exactly
    // this slot matches.
    const std::string prefix = key + " save_get(" + std::to_string(slot) + ") -> ";
    const int line = run.FindTrace(prefix);
    if (line < 0) {
        return "<no " + prefix + ">";
    }
    const std::string rest = run.mTrace[line].substr(prefix.size());
    // Keeps the pointer up to the next space, or the whole rest when nothing follows it.
    return rest.substr(0, rest.find(' '));
}

// Messages that start with the prefix, in order.
std::vector<std::string> MessagesStarting(const TolvaneRun& run, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& m : run.mMessages) {
        if (m.compare(0, prefix.size(), prefix) == 0) {
            found.push_back(m);
        }
    }
    return found;
}

// Both engines are the same fixture build under different file names; the FX_KELV_ and FX_DORR_
// variables then give each its own behaviour. In the records kelv is kind 1 and dorr kind 2.
void AddTwoEngines(TolvaneStage& stage) {
    stage.AddPlugin("full", "kelv");
    stage.AddPlugin("full", "dorr");
}

} // namespace

// Kelv writes a request that claims c.mSize bytes, and dorr traces the record its Resume receives.
// That record has the full size of 1136 whatever was written: fields the request did not reach
// hold -1, zero or an empty text, and the log must report the same values.
TEST(TransferRun, ShortAndLongRecordsAreNormalised) {
    struct Case {
        unsigned mSize;
        int mSlot;
        int mAge; // also the form (-1 each), and whether flag 0x4 survives
        bool mHasName, mHasSeed;
    };
    // The sizes sit around the ends of fields. The slot is missing at 36 and present at 40; name,
    // age and form are there at 60. Size 61 adds a single byte of the engine-defined word at 60,
    // 1135 cuts the last byte of the one at 1132, and 2000 is longer than the host's own record.
    const Case cases[] = {
        {36, -1, -1, false, false}, {40, 2, -1, false, false}, {60, 2, 3, true, false},  {61, 2, 3, true, false},
        {1135, 2, 3, true, true},   {1136, 2, 3, true, true},  {2000, 2, 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.mSize));
        // A fresh stage for each size keeps the log and trace of one case out of the next.
        TolvaneStage stage;
        AddTwoEngines(stage);
        const TolvaneRun run = stage.Run(
            {}, {{"FX_KELV_SCRIPT", "2:xfer(size=" + std::to_string(c.mSize) +
                                        ",to=2,entrance=0x1234,flags=0x1004,slot=2,name=AB,age=3,form=4,seed=77,"
                                        "seedfile=sf)"},
                 {"FX_DORR_ON_RESUME", "1:save_get(-1);1:save_get(2)"},
                 {"FX_DORR_SCRIPT", "2:ret(2)"}});
        ASSERT_EQ(run.mExitCode, 0) << run.mStdout;
        // The prefix goes as far as "request=", so a Resume without a request ("Resume null") does
        // not match.
        const std::string resume = "dorr Resume request=";
        EXPECT_EQ(run.TraceField(resume, "size"), "1136");
        EXPECT_EQ(run.TraceField(resume, "from"), "1");
        EXPECT_EQ(run.TraceField(resume, "to"), "2");
        EXPECT_EQ(run.TraceField(resume, "entrance"), "0x1234");
        // Flag 0x4 is dropped when the record ends before age and form, so 0x1004 becomes 0x1000;
        // 0x1000 itself is passed on untouched.
        const std::string flags = c.mAge == 3 ? "0x1004" : "0x1000";
        EXPECT_EQ(run.TraceField(resume, "flags"), flags);
        EXPECT_EQ(run.TraceField(resume, "slot"), std::to_string(c.mSlot));
        EXPECT_EQ(run.TraceField(resume, "age"), std::to_string(c.mAge));
        EXPECT_EQ(run.TraceField(resume, "form"), c.mAge == 3 ? "4" : "-1");
        const std::string name = c.mHasName ? "AB" : "";
        EXPECT_EQ(run.TraceField(resume, "name"), name);
        EXPECT_EQ(run.TraceField(resume, "seed"), c.mHasSeed ? "77" : "0");
        EXPECT_EQ(run.TraceField(resume, "seedfile"), c.mHasSeed ? "sf" : "");
        // Engine-defined bytes pass through as far as the writer's record went.
        for (unsigned offset : {20u, 60u, 84u, 1116u, 1132u}) {
            // At size 1135 the word at 1132 keeps three bytes and must read "00343736"; at size 36
            // the words from 60 on must be zero.
            EXPECT_EQ(run.TraceField(resume, "ed" + std::to_string(offset)), Pattern(offset, c.mSize)) << offset;
        }
        // The slot's shared save travels with the request: the very record the
        // target gets from get_shared_save.
        EXPECT_EQ(run.TraceField(resume, "ss"), SavePointer(run, "dorr", c.mSlot));
        EXPECT_EQ(run.TraceField(resume, "ss_size"), "66252");
        EXPECT_EQ(run.TraceField(resume, "ss.magic"), "TVSV");
        EXPECT_EQ(run.TraceField(resume, "ss.version"), "5");
        EXPECT_EQ(run.TraceField(resume, "ss.slot"), std::to_string(c.mSlot));

        const std::vector<std::string> expected = {
            c.mHasSeed ? "transfer carries the unified seed 77 (sf)"
                       : "transfer carries the unified seed 0 (no seed file)",
            "transfer requested: kelv -> dorr, entrance 0x1234, flags " + flags + ", file slot " +
                std::to_string(c.mSlot) + " (\"" + name + "\"), age " + std::to_string(c.mAge) + ", form " +
                (c.mAge == 3 ? "4" : "-1"),
        };
        // Comparing with a list of one also proves that the message was logged once and not
        // repeated.
        EXPECT_EQ(MessagesStarting(run, "transfer requested: "), std::vector<std::string>{expected[1]}) << run.mLog;
        EXPECT_EQ(MessagesStarting(run, "transfer carries "), std::vector<std::string>{expected[0]}) << run.mLog;
        // The time taken differs from run to run, so the text is compared only up to "took ".
        EXPECT_EQ(MessagesStarting(run, "transfer 1: now dorr fixture (entrance 0x1234), took ").size(), 1u);
    }
}

// The name and seed file texts fill their fields with no end mark. The host gives up the last byte
// of each for one, so twelve characters become eleven and the 1024-byte seed file field keeps
// 1023.
TEST(TransferRun, NamesWithoutEndAreCutOneShort) {
    TolvaneStage stage;
    AddTwoEngines(stage);
    const TolvaneRun run = stage.Run({}, {{"FX_KELV_SCRIPT", "2:xfer(name=@12,flags=0x1000,seed=5,seedfile=@1030)"},
                                          {"FX_DORR_SCRIPT", "1:ret(2)"}});
    ASSERT_EQ(run.mExitCode, 0) << run.mStdout;
    const std::string seedFile(1023, 'S');
    EXPECT_TRUE(run.HasMessage("transfer carries the unified seed 5 (" + seedFile + ")")) << run.mLog;
    // Age and form read 0 and not -1: the record reached them, so they count as given.
    EXPECT_TRUE(run.HasMessage("transfer requested: kelv -> dorr, entrance 0x0, flags 0x1000, file slot -1 "
                               "(\"NNNNNNNNNNN\"), age 0, form 0"))
        << run.mLog;
    EXPECT_EQ(run.TraceField("dorr Resume request=", "name"), "NNNNNNNNNNN");
    EXPECT_EQ(run.TraceField("dorr Resume request=", "seedfile"), seedFile);
}

// The first request names kelv itself and the second a kind no engine here has. Each still goes
// through Suspend, then kelv is resumed with its own request turned round. The third shows that a
// valid transfer works after two refusals.
TEST(TransferRun, RequestsThatCannotBeServedComeBackToTheRequester) {
    TolvaneStage stage;
    AddTwoEngines(stage);
    const TolvaneRun run = stage.Run({}, {{"FX_KELV_SCRIPT", "2:xfer(to=1,entrance=5);4:xfer(to=3,entrance=6);"
                                                             "6:xfer(to=2,entrance=7)"},
                                          {"FX_DORR_SCRIPT", "1:ret(2)"}});
    ASSERT_EQ(run.mExitCode, 0) << run.mStdout;
    std::vector<std::string> afterInit;
    // Skips the start-up calls. Were the line absent, -1 + 1 would start the copy at the first
    // trace line.
    for (size_t i = run.FindTrace("kelv Resume null") + 1; i < run.mTrace.size(); i++) {
        afterInit.push_back(run.mTrace[i]);
    }
    const std::vector<std::string> calls = {"kelv Suspend", "kelv Resume",  "kelv Suspend",
                                            "kelv Resume",  "kelv Suspend", "dorr Resume"};
    std::vector<std::string> seen;
    std::vector<std::string> resumes;
    for (const std::string& line : afterInit) {
        // Position 5 lies just past the four-letter key and its space, so the search finds the end
        // of the second word: "kelv Resume request=..." gives "kelv Resume".
        const std::string call = line.substr(0, line.find(' ', 5));
        if (call == "kelv Suspend" || call == "kelv Resume" || call == "dorr Resume") {
            seen.push_back(call);
        }
        if (call.find("Resume") != std::string::npos) {
            resumes.push_back(line);
        }
    }
    // Must stop the test on a mismatch, because the lines below index three Resume lines that only
    // this sequence guarantees.
    ASSERT_EQ(seen, calls) << Joined(run.mTrace);
    // TraceField reads the first matching line, while this takes a given one. The leading space
    // ties the name to the start of a word, and the + 2 skips that space and the "=".
    const auto field = [](const std::string& line, const std::string& name) {
        const size_t at = line.find(" " + name + "=");
        return line.substr(at + name.size() + 2, line.find(' ', at + 1) - at - name.size() - 2);
    };
    // From and to are exchanged in a returned request. For kelv to kelv that cannot be seen, so
    // the entrance 0xFFFFFFFF is what marks it; the next one, sent as 1>3, comes back as 3>1.
    EXPECT_EQ(field(resumes[0], "from") + ">" + field(resumes[0], "to") + " " + field(resumes[0], "entrance"),
              "1>1 0xFFFFFFFF");
    EXPECT_EQ(field(resumes[1], "from") + ">" + field(resumes[1], "to") + " " + field(resumes[1], "entrance"),
              "3>1 0xFFFFFFFF");
    EXPECT_EQ(field(resumes[2], "entrance"), "0x7");
    // A kind without a loaded engine is named "none" in the message.
    EXPECT_EQ(MessagesStarting(run, "ERROR: "),
              (std::vector<std::string>{"ERROR: transfer to kelv impossible (not loaded, or already active)",
                                        "ERROR: transfer to none impossible (not loaded, or already active)"}));
    // The refused requests do not count: the first one carried out is still transfer 1.
    EXPECT_EQ(MessagesStarting(run, "transfer 1: now dorr fixture (entrance 0x7), took ").size(), 1u) << run.mLog;
}

// Kelv first returns 1 (TRANSFER) with nothing requested, then makes two requests before returning
// 1 again. Dorr returns 7, and later makes a request without returning 1.
TEST(TransferRun, FrameResultsWithAndWithoutPendingRequests) {
    TolvaneStage stage;
    AddTwoEngines(stage);
    const TolvaneRun run = stage.Run(
        {}, {{"FX_KELV_SCRIPT", "1:ret(1);2:xfer(entrance=1);2:xfer(from=2,to=1,entrance=2);2:ret(1);5:ret(2)"},
             {"FX_DORR_SCRIPT", "1:ret(7);2:xfer(entrance=3)"}});
    ASSERT_EQ(run.mExitCode, 0) << run.mStdout;
    // The whole list is compared, so dorr's 7 and its request without a TRANSFER result must pass
    // without a warning. The second message says dorr -> kelv, although kelv sent it, because the
    // names come from the record's own from and to.
    EXPECT_EQ(MessagesStarting(run, "warning: "),
              (std::vector<std::string>{"warning: kelv fixture returned TRANSFER without requesting one",
                                        "warning: transfer dorr -> kelv ignored: one is already pending"}))
        << run.mLog;
    // Entrance 0x1 shows that the first request stays pending and the refused second one does not
    // replace it.
    EXPECT_EQ(MessagesStarting(run, "transfer 1: now dorr fixture (entrance 0x1), took ").size(), 1u) << run.mLog;
    EXPECT_EQ(MessagesStarting(run, "transfer 2: now kelv fixture (entrance 0x3), took ").size(), 1u) << run.mLog;
    // Kelv ends at its step 5 after dorr ran two, so the count of 7 spans both engines.
    EXPECT_TRUE(run.HasMessage("kelv fixture exited after 7 frames")) << run.mLog;
}

// A request made while the host carries out another, inside the active
// engine's Suspend, must not change what the target reads in its Resume; a
// request from the target's Resume with the record it was handed must arrive
// whole. Both become (or are refused as) the next pending request.
TEST(TransferRun, RequestsMadeDuringATransferLeaveItsRecordAlone) {
    TolvaneStage stage;
    AddTwoEngines(stage);
    const TolvaneRun run = stage.Run({}, {{"FX_KELV_SCRIPT", "2:xfer(to=2,entrance=0x1234,slot=0);3:ret(2)"},
                                          {"FX_KELV_ON_SUSPEND", "2:xfer(to=1,entrance=0x999)"},
                                          {"FX_DORR_ON_RESUME", "1:xfer_same_ptr"}});
    ASSERT_EQ(run.mExitCode, 0) << run.mStdout;
    const std::string resume = "dorr Resume request=";
    // Still the entrance of the first request, though kelv asked for 0x999 in its Suspend, before
    // dorr's Resume read the record.
    EXPECT_EQ(run.TraceField(resume, "entrance"), "0x1234");
    EXPECT_EQ(run.TraceField(resume, "ss_size"), "66252");
    EXPECT_EQ(run.TraceField(resume, "ss.slot"), "0");
    // Dorr's resent record still says kelv -> dorr. It is refused because the request from kelv's
    // Suspend is already waiting.
    EXPECT_EQ(MessagesStarting(run, "warning: "),
              (std::vector<std::string>{"warning: transfer kelv -> dorr ignored: one is already pending"}));
    // A request from kelv to kelv can be served here, since dorr is the active engine when its
    // turn comes.
    EXPECT_EQ(MessagesStarting(run, "transfer 2: now kelv fixture (entrance 0x999), took ").size(), 1u) << run.mLog;
    EXPECT_EQ(run.TraceField("kelv Resume request=", "entrance"), "0x999");
}

TEST(TransferRun, RequestWithTheRecordFromResumeArrivesWhole) {
    TolvaneStage stage;
    AddTwoEngines(stage);
    const TolvaneRun run =
        stage.Run({}, {{"FX_KELV_SCRIPT", "2:xfer(to=2,entrance=0x1234,slot=0,name=FWD,age=6,form=9)"},
                       {"FX_DORR_ON_RESUME", "1:xfer_same_ptr"},
                       {"FX_DORR_SCRIPT", "3:ret(2)"}});
    ASSERT_EQ(run.mExitCode, 0) << run.mStdout;
    const std::string requested =
        "transfer requested: kelv -> dorr, entrance 0x1234, flags 0x0, file slot 0 (\"FWD\"), age 6, form 9";
    // The same text twice: the record dorr sends back from its Resume must be read with no field
    // lost or altered.
    EXPECT_EQ(MessagesStarting(run, "transfer requested: "), (std::vector<std::string>{requested, requested}))
        << run.mLog;
    // dorr is active by then, so it gets the forwarded request back.
    EXPECT_TRUE(run.HasMessage("ERROR: transfer to dorr impossible (not loaded, or already active)")) << run.mLog;
    // Dorr is resumed with a request twice, first by the transfer and then by the returned
    // request. The loop runs to the end to keep the last one, where FindTrace would give the
    // first.
    int second = -1;
    for (size_t i = 0; i < run.mTrace.size(); i++) {
        if (run.mTrace[i].rfind("dorr Resume request=", 0) == 0) {
            second = static_cast<int>(i);
        }
    }
    ASSERT_GE(second, 0);
    const std::string& bounced = run.mTrace[second];
    // From, to and entrance are those of a returned request, while the rest, shared save included,
    // must be as kelv sent it. The spaces on both sides make each a whole word, so " to=1 " cannot
    // match "to=12".
    for (const char* field : {" from=2 ", " to=1 ", " entrance=0xFFFFFFFF ", " slot=0 ", " name=FWD ", " age=6 ",
                              " form=9 ", " ss_size=66252 ", " ss.slot=0 "}) {
        EXPECT_NE(bounced.find(field), std::string::npos) << field << " in " << bounced;
    }
}
