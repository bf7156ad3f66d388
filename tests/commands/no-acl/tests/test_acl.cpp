// A unit test that gives a file an ACL, as the safe-save tests do.
TEST(Fixture, GivesAnAcl) { ASSERT_TRUE(run("setfacl -m u:1234:rw 'file'")); }
