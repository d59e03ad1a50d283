// The account store on the install schema: each lookup key, the writes the sign-in relies on,
// and failing statements reported as errors.
#include <gtest/gtest.h>

#include "db/database.h"
#include "store_fixture.h"
#include "stores/users/oauth_identities.h"
#include "stores/users/user_follows.h"
#include "stores/users/user_reads.h"
#include "stores/users/user_writes.h"

namespace vt::stores {
namespace {

class UsersStoreTest : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    emptyTables({"vt_users", "vt_oauth_identities", "vt_user_follows"});
    // Groups come with the schema and are not emptied, and the session test disables one, so all
    // are enabled again before each test.
    exec("UPDATE vt_groups SET status = 1");
  }

  // Creates an account in group 2 at a fixed time. The spaces around the nickname are deliberate
  // input: the lookup test expects them back unchanged. A failure is recorded and 0 returned.
  int64_t add(std::string username, std::optional<std::string> email, UserRole role = UserRole::Member) {
    auto id = insertUser(*db, NewUser{.groupID = 2,
                                      .username = std::move(username),
                                      .email = std::move(email),
                                      .nickname = " Nick ",
                                      .passwordHash = "hash",
                                      .role = role,
                                      .ip = "10.0.0.1",
                                      .now = 1700000000});
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }
};

TEST_F(UsersStoreTest, LookupsByEachKey) {
  // The capitals and the trailing space show that the address is stored as given, which the two
  // address lookups below treat differently.
  const int64_t ann = add("ann", "Ann@Example.org ");
  const int64_t bob = add("bob", std::nullopt, UserRole::Administrator);

  auto byID = readUserByID(*db, ann).value();
  ASSERT_TRUE(byID);
  EXPECT_EQ(byID->username, "ann");
  EXPECT_EQ(byID->email, "Ann@Example.org ");
  EXPECT_EQ(byID->nickname, " Nick ");
  EXPECT_TRUE(byID->active());
  EXPECT_FALSE(byID->administrator());
  EXPECT_EQ(byID->createdAt, 1700000000);
  EXPECT_TRUE(readUserByID(*db, bob).value()->administrator());
  EXPECT_EQ(readUserByID(*db, bob).value()->email, "") << "NULL reads as blank";
  EXPECT_FALSE(readUserByID(*db, 999999).value());

  // The login lookup accepts the username or the address, and the address has to be given as
  // stored.
  EXPECT_EQ(readActiveUserByLogin(*db, "ann").value()->id, ann);
  EXPECT_EQ(readActiveUserByLogin(*db, "Ann@Example.org ").value()->id, ann) << "the address as stored";
  EXPECT_EQ(readActiveUserByEmail(*db, "ann@example.org").value()->id, ann) << "trimmed and lower-cased";
  EXPECT_FALSE(readActiveUserByEmail(*db, "nobody@example.org").value());

  EXPECT_TRUE(usernameTaken(*db, "ann").value());
  EXPECT_FALSE(usernameTaken(*db, "ann", ann).value()) << "the account itself is left out";
  // The last argument leaves one account out of the check. Ann's address is taken from bob's point
  // of view but not from her own, so an account can keep its address when it saves.
  EXPECT_TRUE(emailTaken(*db, "ann@example.org", bob).value());
  EXPECT_FALSE(emailTaken(*db, "ann@example.org", ann).value());

  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_users SET status = 0 WHERE id = ?", {ann}));
  // Disabling hides the account from both sign-in lookups, while the lookup by id still returns it
  // and reports it as inactive.
  EXPECT_FALSE(readActiveUserByLogin(*db, "ann").value()) << "a disabled account does not sign in";
  EXPECT_FALSE(readActiveUserByEmail(*db, "ann@example.org").value());
  EXPECT_FALSE(readUserByID(*db, ann).value()->active());
  EXPECT_EQ(countUsers(*db).value(), 2);
  EXPECT_EQ(countActiveUsers(*db).value(), 1);
  // Both accounts were created at 1700000000. They count in a range that starts there and not in
  // one that starts a second later, so the start is inclusive.
  EXPECT_EQ(countUsersRegisteredBetween(*db, 1700000000, 1700000001).value(), 2);
  EXPECT_EQ(countUsersRegisteredBetween(*db, 1700000001, 1800000000).value(), 0);
}

TEST_F(UsersStoreTest, SessionLookupCarriesTheEnabledGroupAndTheToken) {
  const int64_t ann = add("ann", std::nullopt);
  // The arguments after the digest are the expiry and then the current time. The result is the
  // number of accounts changed, 1 here and 0 for the unknown id at the end.
  ASSERT_EQ(storeLoginToken(*db, ann, "digest-1", 1800000000, 1700000001).value(), 1);
  auto session = readSessionUser(*db, ann, "ann").value();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->user.loginTokenDigest, "digest-1");
  EXPECT_EQ(session->user.tokenExpireAt, 1800000000);
  EXPECT_EQ(session->groupSlug, "member");
  EXPECT_TRUE(session->categoriesScopeMode.has_value());
  EXPECT_FALSE(readSessionUser(*db, ann, "someone").value()) << "id and name must both match";

  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_groups SET status = 0 WHERE id = 2"));
  // A disabled group does not end the session: the user is still found, but with a blank group
  // slug and no category scope.
  session = readSessionUser(*db, ann, "ann").value();
  EXPECT_EQ(session->groupSlug, "");
  EXPECT_FALSE(session->categoriesScopeMode.has_value());

  // The expiry is found by account and digest together, so a digest that is not the stored one
  // gives an empty value and not an error.
  EXPECT_EQ(readTokenExpiry(*db, ann, "digest-1").value(), std::optional<int64_t>(1800000000));
  EXPECT_FALSE(readTokenExpiry(*db, ann, "other").value());
  // Clearing with a digest that is not current still succeeds; it just matches no row. Signing out
  // with an old token therefore leaves a later sign-in intact.
  ASSERT_TRUE(clearLoginTokenIfCurrent(*db, ann, "other"));
  EXPECT_EQ(readUserByID(*db, ann).value()->loginTokenDigest, "digest-1") << "a newer token survives";
  ASSERT_TRUE(clearLoginTokenIfCurrent(*db, ann, "digest-1"));
  EXPECT_EQ(readUserByID(*db, ann).value()->loginTokenDigest, "");
  EXPECT_EQ(storeLoginToken(*db, 999999, "x", 1, 1).value(), 0) << "no such account: nothing changed";
}

TEST_F(UsersStoreTest, IdentityLinks) {
  const int64_t ann = add("ann", std::nullopt);
  ASSERT_TRUE(insertIdentity(*db, "idp", "sub-1", ann, 1700000000));
  EXPECT_EQ(readLinkedActiveUser(*db, "idp", "sub-1").value()->id, ann);
  EXPECT_EQ(readIdentityOwner(*db, "idp", "sub-1").value(), std::optional<int64_t>(ann));
  EXPECT_FALSE(readIdentityOwner(*db, "idp", "sub-2").value());
  EXPECT_TRUE(hasIdentity(*db, ann, "idp").value());
  EXPECT_FALSE(hasIdentity(*db, ann, "other").value());
  EXPECT_EQ(countIdentities(*db, ann).value(), 1);
  EXPECT_FALSE(insertIdentity(*db, "idp", "sub-1", ann, 1700000000)) << "a subject links one account";

  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_users SET status = 0 WHERE id = ?", {ann}));
  // The sign-in lookup wants an active account, while the owner lookup ignores the status. The
  // link itself outlives the disabling and still shows who holds the subject.
  EXPECT_FALSE(readLinkedActiveUser(*db, "idp", "sub-1").value());
  EXPECT_EQ(readIdentityOwner(*db, "idp", "sub-1").value(), std::optional<int64_t>(ann));
  EXPECT_EQ(deleteIdentity(*db, ann, "idp").value(), 1);
  // The single link went with the call above, so there is nothing left to delete, and that is a
  // success with 0 rows.
  EXPECT_EQ(deleteIdentitiesOfUser(*db, ann).value(), 0);
}

TEST_F(UsersStoreTest, FollowsHaveADirection) {
  // One row means 1 follows 2; the reverse question must not be answered from it.
  ASSERT_TRUE(db->UpdatePrepared("INSERT INTO vt_user_follows (follower_id, followee_id) VALUES (1, 2)"));
  EXPECT_TRUE(isFollowing(*db, 1, 2).value());
  EXPECT_FALSE(isFollowing(*db, 2, 1).value());
}

TEST_F(UsersStoreTest, AFailingStatementIsAnError) {
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_users TO vt_users_away"));
  // Called at the end to give later tests their table back. The checks in between are EXPECTs,
  // which carry on after a failure, so the call is still reached; an ASSERT would return before
  // it.
  auto restore = [&] { ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_users_away TO vt_users")); };
  EXPECT_FALSE(readUserByID(*db, 1));
  EXPECT_FALSE(readSessionUser(*db, 1, "ann"));
  EXPECT_FALSE(readActiveUserByLogin(*db, "ann"));
  EXPECT_FALSE(usernameTaken(*db, "ann"));
  EXPECT_FALSE(emailTaken(*db, "a@b.c"));
  EXPECT_FALSE(readTokenExpiry(*db, 1, "d"));
  EXPECT_FALSE(countActiveUsers(*db));
  EXPECT_FALSE(clearLoginToken(*db, 1));
  EXPECT_FALSE(recordVisit(*db, 1, "ip", 1));
  EXPECT_FALSE(updateNickname(*db, 1, "n", 1));
  // Just the username is filled in, which is enough here because the insert has no table to write
  // to.
  NewUser someone;
  someone.username = "x";
  EXPECT_FALSE(insertUser(*db, someone));
  restore();
}

}  // namespace
}  // namespace vt::stores
