/*
 * Checks the HTML builders for notification mail and the settings they draw on, by searching the
 * returned strings for exact fragments. The small helpers (escaping, info table, button, badge,
 * text block) are tested first; the ticket and inquiry pages assembled from such parts come after,
 * so a page failure with green helper tests points at the page builder. Text that came from users
 * has to be escaped exactly once on its way into a page. Times are rendered in the local zone, so
 * tests that look at them pin the zone to UTC.
 */
#include "services/mail/mail_layout.h"

#include <gtest/gtest.h>

#include "mail_test_support.h"
#include "services/mail/admin_notices.h"
#include "services/mail/mail_settings.h"
#include "support/text_contains.h"

namespace vt::services {

using namespace vt::core;

namespace {

TEST(MailLayoutTest, EscapeHTMLReplacesInOrderAndKeepsSingleQuote) {
  // The ampersand has to be replaced first: done after the angle brackets, "<" would become "&lt;"
  // and then "&amp;lt;". Input that already looks like an entity is escaped again, so "&amp;"
  // turns into "&amp;amp;" and shows as typed.
  EXPECT_EQ(escapeHTML(R"(a&b <i>"x"</i> 'y' &amp;)"), "a&amp;b &lt;i&gt;&quot;x&quot;&lt;/i&gt; 'y' &amp;amp;");
}

TEST(MailLayoutTest, LayoutEscapesSiteNameAndUsesDefaultFooter) {
  // An empty footer selects the default sentence, which repeats the site name and so must escape
  // it a second time on its own. The body is inserted as HTML, so its caller has to escape it.
  std::string page = mailLayout("A<b>&Co", "Title", "Sub", "<p>BODY</p>", "");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(test::contains(page, "<meta charset=\"UTF-8\">"));
  EXPECT_TRUE(test::contains(page, "content=\"width=device-width, initial-scale=1.0\""));
  EXPECT_TRUE(test::contains(page, "<title>Title</title>"));
  EXPECT_TRUE(test::contains(page, "A&lt;b&gt;&amp;Co</div>"));
  EXPECT_FALSE(test::contains(page, "A<b>"));
  EXPECT_TRUE(test::contains(page, "<p>BODY</p>"));
  EXPECT_TRUE(test::contains(page, "本邮件由 A&lt;b&gt;&amp;Co 系统自动发送，请勿直接回复。<br>"));
  EXPECT_TRUE(test::contains(page, "max-width:640px;"));

  // A footer that is given replaces the default sentence altogether, while the layout still adds
  // the line break after it.
  std::string custom = mailLayout("S", "T", "U", "", "自定义页脚");
  EXPECT_TRUE(test::contains(custom, "自定义页脚<br>"));
  EXPECT_FALSE(test::contains(custom, "系统自动发送"));
}

TEST(MailLayoutTest, InfoTableBordersEveryRowButTheLast) {
  // With two rows, the first must carry the border and the second must not. Labels are escaped by
  // the table itself.
  std::string table = mailInfoTable({{"L<1>", "<b>v1</b>"}, {"L2", "v2"}});
  EXPECT_TRUE(test::contains(table, "border-collapse:collapse;"));
  EXPECT_TRUE(test::contains(table, "padding:12px 0;border-bottom:1px solid #e2e8f0;width:120px;"));
  EXPECT_TRUE(test::contains(table, ">L&lt;1&gt;</td>"));
  EXPECT_TRUE(test::contains(table, "><b>v1</b></td>"));  // values go in as given
  // Matching from the opening quote of the style through to the width proves that no border rule
  // stands between them in the last row.
  EXPECT_TRUE(
      test::contains(table, "\"padding:12px 0;width:120px;font-size:13px;color:#64748b;font-weight:600;\">L2</td>"));
  EXPECT_TRUE(test::contains(table, "\"padding:12px 0;font-size:14px;color:#1e293b;\">v2</td>"));
}

TEST(MailLayoutTest, ActionButtonNeedsAURL) {
  // A URL of blanks counts as no URL and gives an empty string, so a caller can append the result
  // without testing it.
  EXPECT_EQ(mailActionButton("Go", "  "), "");
  // The quote in the URL must be escaped, or it would end the href attribute early.
  std::string button = mailActionButton("Go & see", "/admin?a=1&b=\"2\"");
  EXPECT_TRUE(test::contains(button, "href=\"/admin?a=1&amp;b=&quot;2&quot;\""));
  EXPECT_TRUE(test::contains(button, ">Go &amp; see</a>"));
}

TEST(MailLayoutTest, PriorityBadgeColoursByExactClass) {
  // Class names are compared whole and untrimmed: " danger" with its leading blank misses the red
  // style and gets the same blue as "info", as does the empty name.
  struct Case {
    const char* cssClass;
    const char* colours;
  } cases[] = {
      {"danger", "background:#fee2e2;color:#991b1b;"},    {"warning", "background:#fef3c7;color:#92400e;"},
      {"secondary", "background:#e2e8f0;color:#475569;"}, {"info", "background:#dbeafe;color:#1e40af;"},
      {" danger", "background:#dbeafe;color:#1e40af;"},   {"", "background:#dbeafe;color:#1e40af;"},
  };
  for (const Case& c : cases) EXPECT_EQ(priorityBadgeStyle(c.cssClass), c.colours) << c.cssClass;
  EXPECT_TRUE(
      test::contains(mailPriorityBadge("<hi>", "danger"), "background:#fee2e2;color:#991b1b;\">&lt;hi&gt;</span>"));
}

TEST(MailLayoutTest, TextBlockKeepsLineBreaksEscaped) {
  // The newline stays a plain newline in the markup; the pre-wrap style is what makes a mail
  // reader show it as a break.
  std::string block = mailTextBlock("Cap", "line1\n<line2>");
  EXPECT_TRUE(test::contains(block, "white-space:pre-wrap;"));
  EXPECT_TRUE(test::contains(block, "line1\n&lt;line2&gt;</div>"));
  EXPECT_TRUE(test::contains(block, "margin-top:8px;font-size:13px;color:#64748b;font-weight:600;\">Cap</div>"));
}

TEST(MailSettingsTest, NamesAddressesAndLinks) {
  // Fields are set one after another on the same Config, so each expectation also depends on the
  // assignments above it.
  Config c;
  EXPECT_EQ(mailSiteName(c), "Vantrel");
  c.app.name = "  My Site ";
  EXPECT_EQ(mailSiteName(c), "My Site");

  // The alert address wins over the security address, which serves only while no alert address is
  // set. With neither, the result is empty.
  EXPECT_EQ(adminNotifyEmail(c), "");
  c.admin.securityNotifyEmail = " sec@example.test ";
  EXPECT_EQ(adminNotifyEmail(c), "sec@example.test");
  c.mail.alertEmail = " alert@example.test";
  EXPECT_EQ(adminNotifyEmail(c), "alert@example.test");

  EXPECT_EQ(adminPageURL(c, "/admin/tickets"), "/admin/tickets");
  c.admin.siteURL = " https://site.example/ ";
  EXPECT_EQ(adminPageURL(c, "/admin/tickets"), "https://site.example/admin/tickets");
  c.admin.siteURL = "https://site.example/sub//";
  EXPECT_EQ(adminPageURL(c, "/admin"), "https://site.example/sub/admin");
}

TEST(MailSettingsTest, LocalTimeIsZeroPadded) {
  // 1709942405 is five seconds past midnight UTC on 9 March 2024, so month, day, hour, minute and
  // second all need a leading zero.
  test::ScopedTimeZone tz("UTC");
  EXPECT_EQ(mailLocalTime(1709942405), "2024-03-09 00:00:05");
}

// Puts characters that HTML treats specially into the number, title, category, user name and
// content, so a page that forgets to escape one of them fails.
TicketNotice sampleTicket() {
  return TicketNotice{.ticketID = 42,
                      .ticketNo = "T2024<01>",
                      .title = "Broken <script>alert(1)</script>",
                      .categoryLabel = "Bug & Crash",
                      .userName = "alice\"",
                      .priorityLabel = "紧急",
                      .priorityClass = "danger",
                      .content = "first line\nsecond <b>line</b>",
                      .createdAt = 1709942405};
}

TEST(AdminNoticesTest, NewTicketAndReplyPagesDifferInTitleAndCaption) {
  test::ScopedTimeZone tz("UTC");
  // Only "reply" changes the wording; an unknown kind such as "other" gets the page of a new
  // ticket.
  struct Case {
    const char* kind;
    const char* title;
    const char* subtitle;
    const char* caption;
  } cases[] = {
      {"new", "📋 新工单通知", "请及时登录后台处理", "工单内容"},
      {"reply", "💬 工单有新回复", "用户回复了工单，请尽快跟进", "回复内容"},
      {"other", "📋 新工单通知", "请及时登录后台处理", "工单内容"},
  };
  for (const Case& c : cases) {
    std::string page = buildTicketNotifyHTML("Site", c.kind, sampleTicket(), "https://x.example/admin/tickets");
    EXPECT_TRUE(test::contains(page, c.title)) << c.kind;
    EXPECT_TRUE(test::contains(page, c.subtitle)) << c.kind;
    EXPECT_TRUE(test::contains(page, std::string(">") + c.caption + "</div>")) << c.kind;
  }
}

TEST(AdminNoticesTest, TicketPageEscapesUserTextAndShowsEveryRow) {
  test::ScopedTimeZone tz("UTC");
  std::string page = buildTicketNotifyHTML("Site", "new", sampleTicket(), "https://x.example/admin/tickets");
  // The number sits inside a strong tag that the page builder writes, and since table values are
  // not escaped by the table, the builder must escape the number itself.
  for (const char* part :
       {"<strong style=\"color:#1e40af;\">T2024&lt;01&gt;</strong>", ">42</td>", ">alice&quot;</td>",
        ">Bug &amp; Crash</td>", "background:#fee2e2;color:#991b1b;\">紧急</span>", ">2024-03-09 00:00:05</td>",
        ">Broken &lt;script&gt;alert(1)&lt;/script&gt;</td>", "first line\nsecond &lt;b&gt;line&lt;/b&gt;",
        "href=\"https://x.example/admin/tickets\"", ">前往后台处理</a>", "本邮件由 Site 系统自动发送"}) {
    EXPECT_TRUE(test::contains(page, part)) << part;
  }
  // Searches the whole page, so the raw title would also be caught outside its table row.
  EXPECT_FALSE(test::contains(page, "<script>"));
  for (const char* label : {"工单号", "工单 ID", "提交用户", "分类", "优先级", "时间", "标题"}) {
    EXPECT_TRUE(test::contains(page, std::string(">") + label + "</td>")) << label;
  }
}

TEST(AdminNoticesTest, InquiryPageNamesGuestsAndEscapes) {
  test::ScopedTimeZone tz("UTC");
  // A user name of blanks stands for a visitor without an account and is shown with the guest
  // label.
  SourceInquiryNotice inquiry{.inquiryID = 7,
                              .contact = "qq <123>",
                              .description = "need\nshop & cart",
                              .userName = "  ",
                              .createdAt = 1709942405};
  std::string page = buildSourceInquiryHTML("Site", inquiry, "/admin/source-inquiries");
  for (const char* part : {"🛒 新求购意向", "有用户提交了源码求购/订做需求", ">意向 ID</td>", ">7</td>",
                           ">游客</td>", ">qq &lt;123&gt;</td>", ">2024-03-09 00:00:05</td>", ">需求描述</div>",
                           "need\nshop &amp; cart", "href=\"/admin/source-inquiries\"", ">查看求购意向</a>"}) {
    EXPECT_TRUE(test::contains(page, part)) << part;
  }
  inquiry.userName = " bob ";
  EXPECT_TRUE(test::contains(buildSourceInquiryHTML("Site", inquiry, ""), ">bob</td>"));
  EXPECT_FALSE(test::contains(buildSourceInquiryHTML("Site", inquiry, ""), "查看求购意向"));  // no link, no button
}

}  // namespace
}  // namespace vt::services
