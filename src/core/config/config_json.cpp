/*
 * Converts configuration text to a Config and back, driven by one table per section that ties each
 * JSON key to a struct member. Reading walks the members of the JSON, looks each up in the table
 * and lets the member's type pick the readValue overload; writing walks the table, so the table's
 * order is the order in the file. Keys that no table holds are skipped on reading and therefore
 * absent from what serializeConfig writes. A new setting needs only a table entry, while a new
 * member type also needs a variant alternative and its own readValue, isEmpty and appendValue.
 */
#include "core/config/config_json.h"

#include <array>
#include <boost/json.hpp>
#include <variant>

#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt::core {

using namespace db;

namespace json = boost::json;

namespace {

// One key of a section: its JSON name, the member it fills, and whether it is left out of the
// written file when empty (absent for a tri-state).
template <class S>
struct Field {
  using Member =
      std::variant<std::string S::*, int64_t S::*, bool S::*, std::optional<bool> S::*, std::vector<std::string> S::*>;
  std::string_view key;
  // The pointer to member carries the type as well as the place, and std::visit uses it to choose
  // the overloads for reading and writing.
  Member member;
  // Suits only members whose default is the empty value. With another default, an explicit 0 or
  // false would be left out and come back as that default.
  bool leftOutWhenEmpty = false;
};

constexpr bool kLeftOut = true;

// The count in the array type must equal the number of entries, here and in the tables below. Too
// small does not compile; too large leaves a blank entry with a null member pointer, which writing
// the section would follow.
const std::array<Field<ServerConfig>, 3> kServerFields{{
    {"host", &ServerConfig::host},
    {"port", &ServerConfig::port},
    {"max_queue_wait_seconds", &ServerConfig::maxQueueWaitSeconds, kLeftOut},
}};

const std::array<Field<DatabaseConfig>, 9> kDatabaseFields{{
    {"host", &DatabaseConfig::host},
    {"port", &DatabaseConfig::port},
    {"user", &DatabaseConfig::user},
    {"password", &DatabaseConfig::password},
    {"database", &DatabaseConfig::database},
    {"charset", &DatabaseConfig::charset},
    {"collation", &DatabaseConfig::collation},
    {"max_open_conns", &DatabaseConfig::maxOpenConns},
    {"max_idle_conns", &DatabaseConfig::maxIdleConns},
}};

// register_enabled is written even when unset, as null, which reads back as unset.
// show_public_browse_filters, also a tri-state, is left out instead; both ways keep "not set"
// apart from false.
const std::array<Field<AppConfig>, 30> kAppFields{{
    {"name", &AppConfig::name},
    {"logo_type", &AppConfig::logoType, kLeftOut},
    {"logo", &AppConfig::logo, kLeftOut},
    {"logo_icon", &AppConfig::logoIcon, kLeftOut},
    {"logo_icon_color", &AppConfig::logoIconColor, kLeftOut},
    {"logo_icon_shape", &AppConfig::logoIconShape, kLeftOut},
    {"logo_icon_size", &AppConfig::logoIconSize, kLeftOut},
    {"logo_font_size", &AppConfig::logoFontSize, kLeftOut},
    {"logo_text_color", &AppConfig::logoTextColor, kLeftOut},
    {"user_logo_type", &AppConfig::userLogoType, kLeftOut},
    {"user_logo", &AppConfig::userLogo, kLeftOut},
    {"user_logo_icon", &AppConfig::userLogoIcon, kLeftOut},
    {"user_logo_icon_color", &AppConfig::userLogoIconColor, kLeftOut},
    {"user_logo_icon_shape", &AppConfig::userLogoIconShape, kLeftOut},
    {"user_logo_icon_size", &AppConfig::userLogoIconSize, kLeftOut},
    {"user_logo_font_size", &AppConfig::userLogoFontSize, kLeftOut},
    {"user_logo_text_color", &AppConfig::userLogoTextColor, kLeftOut},
    {"favicon_url", &AppConfig::faviconURL, kLeftOut},
    {"favicon_revision", &AppConfig::faviconRevision, kLeftOut},
    {"keywords", &AppConfig::keywords, kLeftOut},
    {"description", &AppConfig::description, kLeftOut},
    {"debug", &AppConfig::debug},
    {"register_enabled", &AppConfig::registerEnabled},
    {"item_url_secret", &AppConfig::itemURLSecret, kLeftOut},
    {"trust_forwarded_host", &AppConfig::trustForwardedHost, kLeftOut},
    {"trusted_proxies", &AppConfig::trustedProxies, kLeftOut},
    {"show_public_browse_filters", &AppConfig::showPublicBrowseFilters, kLeftOut},
    {"ota_extra_allowed_hosts", &AppConfig::otaExtraAllowedHosts, kLeftOut},
    {"official_hub_url", &AppConfig::officialHubURL, kLeftOut},
    {"captcha_answer_log", &AppConfig::captchaAnswerLog, kLeftOut},
}};

const std::array<Field<AdminConfig>, 4> kAdminFields{{
    {"username", &AdminConfig::username},
    {"daily_report_enabled", &AdminConfig::dailyReportEnabled},
    {"security_notify_email", &AdminConfig::securityNotifyEmail},
    {"site_url", &AdminConfig::siteURL},
}};

const std::array<Field<MailConfig>, 12> kMailFields{{
    {"enable", &MailConfig::enable},
    {"notify_admin_on_ticket", &MailConfig::notifyAdminOnTicket},
    {"notify_user_on_reply", &MailConfig::notifyUserOnReply},
    {"notify_admin_on_inquiry", &MailConfig::notifyAdminOnInquiry},
    {"smtp_host", &MailConfig::smtpHost},
    {"smtp_port", &MailConfig::smtpPort},
    {"smtp_user", &MailConfig::smtpUser},
    {"smtp_pass", &MailConfig::smtpPass},
    {"from_email", &MailConfig::fromEmail},
    {"from_name", &MailConfig::fromName},
    {"alert_email", &MailConfig::alertEmail},
    {"daily_limit_alert", &MailConfig::dailyLimitAlert},
}};

// The four local login and register switches are left out only when unset. An explicit false is
// written, because it means something different from absent when the switches are combined.
const std::array<Field<OAuth2Config>, 17> kOAuth2Fields{{
    {"enabled", &OAuth2Config::enabled},
    {"provider", &OAuth2Config::provider, kLeftOut},
    {"client_id", &OAuth2Config::clientID},
    {"client_secret", &OAuth2Config::clientSecret},
    {"authorize_url", &OAuth2Config::authorizeURL},
    {"token_url", &OAuth2Config::tokenURL},
    {"userinfo_url", &OAuth2Config::userinfoURL},
    {"redirect_uri", &OAuth2Config::redirectURI},
    {"scopes", &OAuth2Config::scopes, kLeftOut},
    {"logout_url", &OAuth2Config::logoutURL, kLeftOut},
    {"disable_local_login", &OAuth2Config::disableLocalLogin, kLeftOut},
    {"enable_local_login", &OAuth2Config::enableLocalLogin, kLeftOut},
    {"disable_local_register", &OAuth2Config::disableLocalRegister, kLeftOut},
    {"enable_local_register", &OAuth2Config::enableLocalRegister, kLeftOut},
    {"cookie_secure", &OAuth2Config::cookieSecure, kLeftOut},
    {"trust_email_link", &OAuth2Config::trustEmailLink, kLeftOut},
    {"session_embed_url", &OAuth2Config::sessionEmbedURL, kLeftOut},
}};

const std::array<Field<R2Config>, 12> kR2Fields{{
    {"account_id", &R2Config::accountID},
    {"access_key_id", &R2Config::accessKeyID},
    {"secret_access_key", &R2Config::secretAccessKey},
    {"bucket", &R2Config::bucket},
    {"endpoint", &R2Config::endpoint},
    {"region", &R2Config::region},
    {"public_url", &R2Config::publicURL},
    {"key_prefix", &R2Config::keyPrefix},
    {"presign_seconds", &R2Config::presignSeconds},
    {"max_screenshot_mb", &R2Config::maxScreenshotMB},
    {"max_video_mb", &R2Config::maxVideoMB},
    {"max_archive_mb", &R2Config::maxArchiveMB},
}};

const std::array<Field<IPGeoConfig>, 2> kIPGeoFields{{
    {"v4_xdb_path", &IPGeoConfig::v4XdbPath},
    {"v6_xdb_path", &IPGeoConfig::v6XdbPath},
}};

// ---- reading ----

std::string_view kindName(const json::value& v) {
  // The three number kinds share one name, since JSON text itself knows only "number".
  switch (v.kind()) {
    case json::kind::null:
      return "null";
    case json::kind::bool_:
      return "bool";
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
      return "number";
    case json::kind::string:
      return "string";
    case json::kind::array:
      return "array";
    case json::kind::object:
      return "object";
  }
  return "value";
}

// Names the field and the kind found but not the value, so a password of the wrong type does not
// end up in the message.
Status typeError(std::string_view where, const json::value& got, std::string_view want) {
  return fail("config: " + std::string(where) + ": cannot read JSON " + std::string(kindName(got)) + " as " +
              std::string(want));
}

// A JSON null leaves a field at its empty value, as a missing key does.
Status readValue(const json::value& v, std::string_view where, std::string& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return typeError(where, v, "text");
  out = std::string(v.get_string());
  return {};
}

Status readValue(const json::value& v, std::string_view where, int64_t& out) {
  if (v.is_null()) return {};
  // Only whole numbers written without fraction or exponent arrive as int64: 8002 is read, while
  // 8002.0 is a double and ends as a type error.
  if (v.is_int64()) {
    out = v.get_int64();
    return {};
  }
  // The parser uses uint64 only for values above the int64 maximum, so 9223372036854775808 lands
  // here.
  if (v.is_uint64()) return fail("config: " + std::string(where) + ": number out of range");
  return typeError(where, v, "integer");
}

Status readValue(const json::value& v, std::string_view where, bool& out) {
  if (v.is_null()) return {};
  if (!v.is_bool()) return typeError(where, v, "boolean");
  out = v.get_bool();
  return {};
}

Status readValue(const json::value& v, std::string_view where, std::optional<bool>& out) {
  if (v.is_null()) {
    // Back to unset, which is different from false: the accessors on the config structs supply
    // their own default for an unset switch.
    out.reset();
    return {};
  }
  if (!v.is_bool()) return typeError(where, v, "boolean");
  out = v.get_bool();
  return {};
}

Status readValue(const json::value& v, std::string_view where, std::vector<std::string>& out) {
  if (v.is_null()) {
    out.clear();
    return {};
  }
  if (!v.is_array()) return typeError(where, v, "list of text");
  // Collected aside so that a bad element leaves the member as it was.
  std::vector<std::string> items;
  for (const json::value& item : v.get_array()) {
    std::string text;
    // A null element is read as empty text, so ["a", null] gives two entries, the second one
    // empty.
    if (auto st = readValue(item, where, text); !st) return st;
    items.push_back(std::move(text));
  }
  out = std::move(items);
  return {};
}

// Fills only the members named in the JSON and leaves the rest of the record as it came in, so two
// spellings of one section, such as "app" and "App", add up, the later value winning. A null
// section changes nothing. On an error, fields read before it stay filled, so callers drop the
// record.
template <class S, std::size_t N>
Status readSection(const json::value& v, std::string_view section, const std::array<Field<S>, N>& fields, S& out) {
  if (v.is_null()) return {};
  if (!v.is_object()) return typeError(section, v, "object");
  for (const auto& member : v.get_object()) {
    for (const Field<S>& field : fields) {
      if (!equalFoldAscii(member.key(), field.key)) continue;
      // Built from the table's spelling, so a file with "PORT" gets an error naming "server.port".
      std::string where = std::string(section) + "." + std::string(field.key);
      Status st = std::visit([&](auto ptr) { return readValue(member.value(), where, out.*ptr); }, field.member);
      if (!st) return st;
      // Keys are unique within a table, so the search can end at the first match.
      break;
    }
  }
  return {};
}

// Keeps "absent" apart from "given but empty": {} makes a section with default values, while null
// or no key leaves none.
template <class S, std::size_t N>
Status readOptionalSection(const json::value& v, std::string_view section, const std::array<Field<S>, N>& fields,
                           std::optional<S>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  // Starts from what an earlier spelling of the section has filled, and works on a copy so that a
  // failure leaves the optional untouched.
  S record = out.value_or(S{});
  if (auto st = readSection(v, section, fields, record); !st) return st;
  out = std::move(record);
  return {};
}

// The parser call with an error code reports bad syntax through it instead of throwing, so the
// failure can be returned as a Result.
Result<json::value> parseJson(std::string_view text) {
  text = utf8::skipByteOrderMark(text);
  boost::system::error_code ec;
  json::value root = json::parse(json::string_view(text.data(), text.size()), ec);
  if (ec) return fail("config: invalid JSON: " + ec.message());
  // A file holding null is no configuration: it must never be taken for defaults and overwritten.
  if (!root.is_object())
    return fail(std::string("config: top level must be an object, not ") + std::string(kindName(root)));
  return root;
}

// ---- writing ----

void appendIndent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

void appendString(std::string& out, std::string_view s) {
  // Text that is not valid UTF-8 would make the file unreadable; replace bad bytes instead.
  if (utf8::valid(s)) {
    // serialize adds the quotes and the escapes, so the text must come in raw.
    out += json::serialize(json::string_view(s.data(), s.size()));
  } else {
    std::string repaired = utf8::fromRunes(utf8::toRunes(s));
    out += json::serialize(json::string_view(repaired));
  }
}

// Decides what a left-out field may skip. For a tri-state only "unset" is empty; false is a value
// and gets written.
bool isEmpty(const std::string& v) { return v.empty(); }
bool isEmpty(int64_t v) { return v == 0; }
bool isEmpty(bool v) { return !v; }
bool isEmpty(const std::optional<bool>& v) { return !v.has_value(); }
bool isEmpty(const std::vector<std::string>& v) { return v.empty(); }

void appendValue(std::string& out, const std::string& v, int) { appendString(out, v); }
void appendValue(std::string& out, int64_t v, int) { out += std::to_string(v); }
void appendValue(std::string& out, bool v, int) { out += v ? "true" : "false"; }
// null stands for unset and is read back as such.
void appendValue(std::string& out, const std::optional<bool>& v, int) {
  out += v.has_value() ? (*v ? "true" : "false") : "null";
}
// The depth is that of the line the key stands on: elements go one level deeper and the closing
// bracket returns to it. For a list in a section, depth is 2, so elements get six spaces and the
// bracket four.
void appendValue(std::string& out, const std::vector<std::string>& v, int depth) {
  if (v.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (std::size_t i = 0; i < v.size(); ++i) {
    appendIndent(out, depth + 1);
    appendString(out, v[i]);
    out += i + 1 < v.size() ? ",\n" : "\n";
  }
  appendIndent(out, depth);
  out += ']';
}

// Members are written through a small cursor so commas land between them only.
class ObjectWriter {
 public:
  // Writes nothing yet; the opening brace comes with the first key, which lets an object without
  // members close as "{}".
  ObjectWriter(std::string& out, int depth) : out_(out), depth_(depth) {}

  // The caller must append exactly one value to the same string before the next key or close,
  // since the comma is written only when another key follows.
  void key(std::string_view name) {
    out_ += first_ ? "{\n" : ",\n";
    first_ = false;
    appendIndent(out_, depth_ + 1);
    appendString(out_, name);
    out_ += ": ";
  }

  void close() {
    if (first_) {
      out_ += "{}";
      return;
    }
    out_ += '\n';
    appendIndent(out_, depth_);
    out_ += '}';
  }

  // The depth to pass on for a value that spans several lines.
  int memberDepth() const { return depth_ + 1; }

 private:
  // Shared with the caller and with nested writers, so the string must outlive the writer and the
  // calls must come in file order.
  std::string& out_;
  int depth_;
  bool first_ = true;
};

// The brace opens on the line of the section's key. With depth 1, as serializeConfig passes it,
// members get four spaces and the closing brace two.
template <class S, std::size_t N>
void appendSection(std::string& out, const S& record, const std::array<Field<S>, N>& fields, int depth) {
  ObjectWriter writer(out, depth);
  for (const Field<S>& field : fields) {
    std::visit(
        [&](auto ptr) {
          const auto& value = record.*ptr;
          // Skipped before the key is written, so no comma or bare key is left behind.
          if (field.leftOutWhenEmpty && isEmpty(value)) return;
          writer.key(field.key);
          appendValue(out, value, writer.memberDepth());
        },
        field.member);
  }
  writer.close();
}

}  // namespace

// Sections may come in any order and any ASCII case; missing ones keep the defaults of Config. The
// first error ends the parse and no partial Config is returned.
Result<Config> parseConfigJson(std::string_view text) {
  auto root = parseJson(text);
  if (!root) return std::unexpected(root.error());
  Config config;
  for (const auto& member : root->get_object()) {
    std::string_view key = member.key();
    const json::value& v = member.value();
    // Starts as success, so an unknown section passes through the chain without an error.
    Status st;
    if (equalFoldAscii(key, "server"))
      st = readSection(v, "server", kServerFields, config.server);
    else if (equalFoldAscii(key, "database"))
      st = readSection(v, "database", kDatabaseFields, config.database);
    else if (equalFoldAscii(key, "app"))
      st = readSection(v, "app", kAppFields, config.app);
    else if (equalFoldAscii(key, "admin"))
      st = readSection(v, "admin", kAdminFields, config.admin);
    else if (equalFoldAscii(key, "mail"))
      st = readSection(v, "mail", kMailFields, config.mail);
    else if (equalFoldAscii(key, "oauth2"))
      st = readOptionalSection(v, "oauth2", kOAuth2Fields, config.oauth2);
    else if (equalFoldAscii(key, "r2"))
      st = readOptionalSection(v, "r2", kR2Fields, config.r2);
    else if (equalFoldAscii(key, "ipgeo"))
      st = readSection(v, "ipgeo", kIPGeoFields, config.ipgeo);
    if (!st) return std::unexpected(st.error());
  }
  return config;
}

// Reads the one section without looking at the others, so a wrong type elsewhere does not matter
// here. The text as a whole must still be a valid JSON object, and without the section the paths
// are blank.
Result<IPGeoConfig> parseIPGeoSection(std::string_view text) {
  auto root = parseJson(text);
  if (!root) return std::unexpected(root.error());
  IPGeoConfig ipgeo;
  for (const auto& member : root->get_object()) {
    if (!equalFoldAscii(member.key(), "ipgeo")) continue;
    if (auto st = readSection(member.value(), "ipgeo", kIPGeoFields, ipgeo); !st) return std::unexpected(st.error());
  }
  return ipgeo;
}

// Parsing the result gives the same shown fields back, apart from text that had to be repaired as
// UTF-8. Secrets and passwords are written in plain text like the other fields.
std::string serializeConfig(const Config& config) {
  std::string out;
  ObjectWriter root(out, 0);
  root.key("server");
  appendSection(out, config.server, kServerFields, 1);
  root.key("database");
  appendSection(out, config.database, kDatabaseFields, 1);
  root.key("app");
  appendSection(out, config.app, kAppFields, 1);
  root.key("admin");
  appendSection(out, config.admin, kAdminFields, 1);
  root.key("mail");
  appendSection(out, config.mail, kMailFields, 1);
  // An optional section is written only when present, so that reading the file back does not
  // create one that was absent.
  if (config.oauth2) {
    root.key("oauth2");
    appendSection(out, *config.oauth2, kOAuth2Fields, 1);
  }
  if (config.r2) {
    root.key("r2");
    appendSection(out, *config.r2, kR2Fields, 1);
  }
  root.key("ipgeo");
  appendSection(out, config.ipgeo, kIPGeoFields, 1);
  root.close();
  // Ends the file with a line break, which the parser accepts after the closing brace.
  out += '\n';
  return out;
}

}  // namespace vt::core
