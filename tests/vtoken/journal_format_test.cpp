// The journal's records and header: every kind of change reads back as
// written and applies as the card applied it; a record cut anywhere, one of
// another journal or out of its place, and a header torn or retired count
// as nothing; a change that does not fit the token leaves it unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "content/default_token.h"
#include "image/journal_format.h"

namespace {

using vt::ChangeKind;
using vt::TokenChange;

constexpr uint64_t kJournal = 0x1122334455667789ull;

std::vector<TokenChange> OneOfEachKind() {
  const uint8_t bytes[128] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t attrs[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  TokenChange secrets = TokenChange::Secrets({0xAD01});
  secrets.userPin = vt::UserPinRecord{{1, 2, 3, 4, 5, 6}, 7, 10};
  secrets.soKey = vt::SoKeyRecord{{0xA0, 0xA1}, 0, 15};
  TokenChange userOnly = TokenChange::Secrets({0xAD01});
  userOnly.userPin = vt::UserPinRecord{{6, 5, 4, 3, 2, 1}, 9, 10};
  return {TokenChange::Update({0xAD01, 0xEF01}, 2, bytes, 128),
          TokenChange::Update({0xEF01}, 0, bytes, 1),
          TokenChange::Create({0xAD01}, false, 0x0C01, 300, attrs),
          TokenChange::Create({0xAD01}, true, 0x0C02, 256, attrs),
          TokenChange::Erase({0xAD01, 0x0C02}),
          secrets,
          userOnly};
}

bool SameChange(const TokenChange &a, const TokenChange &b) {
  return a.kind == b.kind && a.path == b.path && a.offset == b.offset && a.count == b.count &&
         std::memcmp(a.bytes.data(), b.bytes.data(), a.count) == 0 && a.createDf == b.createDf && a.fid == b.fid &&
         a.size == b.size && a.attrs == b.attrs && a.userPin == b.userPin && a.soKey == b.soKey;
}

TEST(JournalFormat, EveryKindOfChangeReadsBackAsWritten) {
  uint32_t number = 0;
  for (const TokenChange &change : OneOfEachKind()) {
    SCOPED_TRACE(static_cast<int>(change.kind));
    uint8_t record[vt::kMaxJournalRecord];
    const size_t n = vt::EncodeJournalRecord(change, kJournal, number, record);
    ASSERT_LE(n, vt::kMaxJournalRecord);
    TokenChange back;
    size_t used = 0;
    ASSERT_TRUE(vt::DecodeJournalRecord(record, n, kJournal, number, back, used));
    EXPECT_EQ(used, n);
    EXPECT_TRUE(SameChange(back, change));
    ++number;
  }
}

TEST(JournalFormat, ARecordCutOrOutOfItsPlaceCountsAsNothing) {
  const TokenChange change = OneOfEachKind()[0];
  uint8_t record[vt::kMaxJournalRecord];
  const size_t n = vt::EncodeJournalRecord(change, kJournal, 5, record);
  TokenChange back;
  size_t used = 0;
  for (size_t cut = 0; cut < n; ++cut)
    EXPECT_FALSE(vt::DecodeJournalRecord(record, cut, kJournal, 5, back, used)) << "cut at " << cut;
  EXPECT_FALSE(vt::DecodeJournalRecord(record, n, kJournal ^ 1, 5, back, used)) << "another journal's";
  EXPECT_FALSE(vt::DecodeJournalRecord(record, n, kJournal, 6, back, used)) << "in another place";
  for (size_t at = 0; at < n; ++at) {
    uint8_t flipped[vt::kMaxJournalRecord];
    std::memcpy(flipped, record, n);
    flipped[at] ^= 0x10;
    EXPECT_FALSE(vt::DecodeJournalRecord(flipped, n, kJournal, 5, back, used)) << "a byte flipped at " << at;
  }
  const uint8_t zeros[vt::kMaxJournalRecord] = {};
  EXPECT_FALSE(vt::DecodeJournalRecord(zeros, sizeof zeros, kJournal, 0, back, used)) << "the room after the end";
}

TEST(JournalFormat, TheHeaderBindsTheJournalToOneStateOfTheImage) {
  vt::JournalHeader header;
  header.id = kJournal;
  header.image.generation = 0xABCDEF;
  header.image.stamp.size = 1234;
  header.image.stamp.modified = 5678;
  uint8_t bytes[vt::kJournalHeaderSize];
  vt::EncodeJournalHeader(header, bytes);
  vt::JournalHeader back;
  ASSERT_TRUE(vt::DecodeJournalHeader(bytes, sizeof bytes, back));
  EXPECT_EQ(back.id, kJournal);
  EXPECT_TRUE(back.image == header.image);
  EXPECT_EQ(back.foldingTo, 0u);
  // The fold announced, in its own words: the rest of the header stands.
  vt::EncodeFoldWords(kJournal, 0x777, bytes + vt::kFoldWordsOffset);
  ASSERT_TRUE(vt::DecodeJournalHeader(bytes, sizeof bytes, back));
  EXPECT_EQ(back.foldingTo, 0x777u);
  // Half an announcement announces nothing.
  bytes[vt::kFoldWordsOffset + 8] ^= 1;
  ASSERT_TRUE(vt::DecodeJournalHeader(bytes, sizeof bytes, back));
  EXPECT_EQ(back.foldingTo, 0u);
  // A torn header, or a retired one (its first word zero), is no journal.
  for (size_t at = 0; at < 40; ++at) {
    uint8_t torn[vt::kJournalHeaderSize];
    vt::EncodeJournalHeader(header, torn);
    torn[at] ^= 0x01;
    EXPECT_FALSE(vt::DecodeJournalHeader(torn, sizeof torn, back)) << at;
  }
  std::memset(bytes, 0, 8);
  EXPECT_FALSE(vt::DecodeJournalHeader(bytes, sizeof bytes, back));
}

TEST(JournalFormat, AChangeAppliesAsTheCardMadeItOrNotAtAll) {
  vt::TokenImage token;
  ASSERT_TRUE(vt::MakeDefaultToken(0, 0x20250001, nullptr, nullptr, token));
  const uint8_t bytes[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  const uint8_t attrs[9] = {};
  ASSERT_TRUE(vt::ApplyChange(token, TokenChange::Update({0xAD01, 0xEF01}, 322, bytes, 4)));
  EXPECT_EQ(vt::Resolve(token.mf, {0xAD01, 0xEF01})->content[325], 0xEF);
  ASSERT_TRUE(vt::ApplyChange(token, TokenChange::Create({0xAD01}, false, 0x0C01, 16, attrs)));
  // Column order: what, a change that does not fit.
  const struct {
    const char *what;
    TokenChange change;
  } misfits[] = {
      {"past the EF's end", TokenChange::Update({0xAD01, 0xEF01}, 323, bytes, 4)},
      {"into a DF", TokenChange::Update({0xAD01}, 0, bytes, 4)},
      {"no such file", TokenChange::Update({0xAD01, 0x7777}, 0, bytes, 4)},
      {"a FID the DF holds", TokenChange::Create({0xAD01}, false, 0x0C01, 16, attrs)},
      {"more than the DF has room for", TokenChange::Create({0xAD01}, false, 0x0C03, 0xF000, attrs)},
      {"an erase of an EF", TokenChange::Erase({0xAD01, 0x0C01})},
  };
  for (const auto &m : misfits) {
    const vt::TokenImage before = token;
    EXPECT_FALSE(vt::ApplyChange(token, m.change)) << m.what;
    EXPECT_TRUE(token == before) << m.what;
  }
  TokenChange tooMany = TokenChange::Secrets({0xAD01});
  tooMany.userPin = vt::UserPinRecord{{}, 11, 10};
  EXPECT_FALSE(vt::ApplyChange(token, tooMany)) << "tries left above max tries";
}

}  // namespace
