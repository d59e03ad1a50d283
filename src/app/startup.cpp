#include "app/startup.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/project_root.h"
#include "app/routes.h"
#include "app/site_server.h"
#include "app/static_routes.h"
#include "core/brand/brand_texts.h"
#include "core/config/config_store.h"
#include "core/config/official_brand.h"
#include "core/i18n/catalog.h"
#include "core/i18n/locale_code.h"
#include "core/session/cross_site.h"
#include "core/session/security_headers.h"
#include "core/web/client_address.h"
#include "core/web/install_check.h"
#include "core/web/listen_addr.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/http/compression.h"
#include "platform/http/server.h"
#include "services/admin/admin_log_file.h"
#include "setup/install_lock_existing.h"
#include "setup/install_mode_root.h"
#include "setup/install_setup_code.h"
#include "setup/install_state.h"

namespace vt {

using namespace setup;
using namespace services;
using namespace core;

namespace {

const char* kVersion = kReleaseVersion.data();
const char* kEdition = kReleaseEdition.data();

struct StartContext {
  std::string projectRoot;  // empty when it could not be resolved
  std::string configPath;   // absolute once the root is known
};

// Finds the project root, moves there and decides the configuration path used from now on.
StartContext prepareProcess(const std::string& configArg) {
  StartContext ctx;
  ctx.configPath = configArg;
  auto root = resolveProjectRoot(configArg);
  if (!root) {
    logf("warn: 解析项目根目录失败: %s", root.error().message.c_str());
    return ctx;
  }
  ctx.projectRoot = *root;
  SetProjectRoot(ctx.projectRoot);
  if (::chdir(ctx.projectRoot.c_str()) != 0) logf("warn: chdir: %s", std::strerror(errno));
  SetLanguageDir(std::filesystem::path(ctx.projectRoot) / "language");
  ctx.configPath = (std::filesystem::path(ctx.projectRoot) / std::filesystem::path(configArg).filename()).string();
  return ctx;
}

// Each route's body cap holds before the body is read, whatever the middleware in front of it.
// The banner is logged only once the address is bound, so that a failure to bind is the last
// line and never follows a "listening" line.
std::unique_ptr<http::Server> listeningServer(http::Handler handler, const http::Router& router,
                                              const std::string& address, const std::string& banner) {
  auto server = std::make_unique<http::Server>(std::move(handler), siteServerOptions(router));
  if (auto st = server->listen(address); !st) fatalf("%s", st.error().message.c_str());
  logLine(forwardingTrustLine(GetConfig().get()));
  logLine(banner);
  return server;
}

[[noreturn]] void serveForever(http::Handler handler, const http::Router& router, const std::string& address,
                               const std::string& banner) {
  auto server = listeningServer(std::move(handler), router, address, banner);
  Status st = server->serve(address);
  fatalf("%s", st ? "server stopped" : st.error().message.c_str());
}

// SIGTERM and SIGINT stop the site in order. They are blocked before any thread starts (threads
// inherit the mask) and taken by one waiter thread, which stops the server.
sigset_t blockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

// Serves until a stop signal; returns once the server has stopped and its handlers have finished.
void serveUntilSignalled(http::Handler handler, const http::Router& router, const std::string& address,
                         const std::string& banner, const sigset_t& signals) {
  auto server = listeningServer(std::move(handler), router, address, banner);
  std::thread waiter([&server, signals] {
    int signal = 0;
    sigwait(&signals, &signal);
    logf("signal %d: stopping", signal);
    server->stop();
  });
  if (Status st = server->serve(address); !st) fatalf("%s", st.error().message.c_str());
  waiter.join();
}

// Static destructors are skipped at the end: the sweeps' timer threads are detached and may
// still be using the objects they would destroy.
[[noreturn]] void runNormalMode(const StartContext& ctx) {
  const sigset_t signals = blockStopSignals();
  std::unique_ptr<App> app = App::start(ctx.configPath);

  http::Router router;
  if (auto st = RegisterRoutes(router, ctx.projectRoot.empty() ? "." : ctx.projectRoot); !st)
    fatalf("路由注册失败: %s", st.error().message.c_str());
  if (auto st = registerInstallRoutes(router); !st) fatalf("路由注册失败: %s", st.error().message.c_str());
  if (auto st = registerSiteStaticRoutes(router, ctx.projectRoot, app->db()); !st)
    fatalf("路由注册失败: %s", st.error().message.c_str());

  auto current = GetConfig();
  std::string address = listenAddr(current->server.host, current->server.port);
  serveUntilSignalled(siteHandler(router, app->db(), app->work()), router, address,
                      strf("Vantrel %s (%s) 监听 http://%s", kVersion, kEdition, address.c_str()), signals);
  app->stop();
  logLine("Vantrel stopped");
  std::_Exit(0);
}

[[noreturn]] void runInstallMode(const StartContext& ctx) {
  logf("System is not installed, starting install mode (%s)", kEdition);
  std::string host(kDefaultListenHost);
  int64_t port = kDefaultListenPort;
  if (auto cfg = loadCheckedConfig(ctx.configPath, StartMode::Install); !cfg) {
    logf(
        "warn: config not ready (%s); using default listen :8002 — copy config.example.json to config.json before "
        "DB steps",
        cfg.error().message.c_str());
  } else {
    host = (*cfg)->server.host;
    port = (*cfg)->server.port;
  }
  SetOfficialBrand(GetProductCode(), GetBrandURL());

  http::Router router;
  if (auto st = registerInstallRoutes(router); !st) fatalf("路由注册失败: %s", st.error().message.c_str());
  if (auto st = router.handle("/", HandleInstallModeRoot); !st) fatalf("路由注册失败: %s", st.error().message.c_str());
  if (auto st = registerStaticRoutes(router, ctx.projectRoot, GetConfig); !st) {
    fatalf("路由注册失败: %s", st.error().message.c_str());
  }

  std::string address = listenAddr(host, port);
  if (auto code = CreateInstallSetupCode(); code) {
    logf("Setup code for the install wizard opened from another machine: %s (also in %s)", code->c_str(),
         kSetupCodePath.data());
  } else {
    logf("warn: no setup code (%s): the install wizard answers only on this machine", code.error().message.c_str());
  }
  serveForever(
      http::compressReplies(
          SecurityHeaders(installCheckMiddleware(refuseCrossSiteRequests(router.handler(), siteOrigins), IsInstalled))),
      router, address, strf("Vantrel %s (%s) install mode → http://%s/install", kVersion, kEdition, address.c_str()));
}

}  // namespace

int runServer(int argc, char** argv) {
  std::string configArg = argc > 1 ? argv[1] : "config.json";
  StartContext ctx = prepareProcess(configArg);
  bool installed = IsInstalled() || EnsureInstallLockForExisting(ctx.configPath);
  SetStartedInstalled(installed);
  if (installed) runNormalMode(ctx);
  runInstallMode(ctx);
}

}  // namespace vt
