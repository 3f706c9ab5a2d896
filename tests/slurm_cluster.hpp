// A single-node Slurm cluster of its own for a test: munged with a key and
// socket made for it, slurmctld and slurmd from Debian's slurm-wlm, all
// configured in a fresh folder (free ports, proctrack/linuxproc, no
// cgroups, no accounting) and run in the foreground as children of the
// test, so that each is stopped by its PID when the object goes. The
// constructor returns once the node is idle; jobs left then are cancelled
// before the daemons stop.
//
// Clients (sbatch, squeue, scontrol, scancel) run with SLURM_CONF set to
// the cluster's slurm.conf, whose AuthInfo names the munge socket for
// clients and daemons alike. There is no accounting: sacct has nothing to
// read. slurmd starts each job's slurmstepd detached from itself; the test
// process is made their subreaper, so that a slurmstepd outliving slurmd,
// and the job's processes under it, become its children and are ended by
// their PIDs too. A requeued job waits cred_expire seconds plus one before it starts
// again; it is set to its least, 5, so a test sees the second start soon.
#pragma once

#include "daemon_process.hpp"
#include "free_port.hpp"
#include "installed_program.hpp"
#include "proc_file.hpp"
#include "run_program.hpp"
#include "scratch_directory.hpp"
#include "wait_until.hpp"

#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sorvek::test_support {

class slurm_cluster {
 public:
  // The programs the cluster needs, with the Debian package of each.
  static std::string missing_programs() {
    std::string missing;
    for (const auto& [program, package] :
         std::vector<std::pair<std::string, std::string>>{{"munged", "munge"},
                                                          {"slurmctld", "slurmctld"},
                                                          {"slurmd", "slurmd"},
                                                          {"sbatch", "slurm-client"},
                                                          {"squeue", "slurm-client"},
                                                          {"scontrol", "slurm-client"},
                                                          {"scancel", "slurm-client"},
                                                          {"sinfo", "slurm-client"}}) {
      if (installed_program(program).empty()) missing += " " + program + " (" + package + ")";
    }
    return missing.empty() ? "" : "not installed:" + missing + "; slurm-wlm and munge give them all";
  }

  slurm_cluster() {
    missing_ = missing_programs();
    if (!missing_.empty()) return;
    if (folder_.path().empty()) {
      failure_ = "no temporary folder";
      return;
    }
    // munged refuses a socket in a folder that others cannot search.
    chmod(folder_.path().c_str(), 0755);
    shared_ = folder_.file("shared");
    for (const char* name : {"shared", "state", "spool"}) {
      std::filesystem::create_directories(folder_.file(name));
    }
    node_ = short_host_name();
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (!write_munge_key() || !write_configuration()) {
      failure_ = "cannot write the cluster's files in " + folder_.path();
      return;
    }
    start();
  }
  ~slurm_cluster() {
    if (slurmctld_.running()) cancel_all_jobs();
    slurmd_.stop();
    slurmctld_.stop();
    munged_.stop();
    end_left_processes();
  }
  slurm_cluster(const slurm_cluster&) = delete;
  slurm_cluster& operator=(const slurm_cluster&) = delete;

  // What is not installed; empty when everything is.
  const std::string& missing() const { return missing_; }
  // Why the installed daemons did not make a cluster, with their logs;
  // empty when the node is idle.
  const std::string& failure() const { return failure_; }
  bool up() const { return missing_.empty() && failure_.empty(); }

  // A folder every job can read and write: the cluster's shared file system.
  const std::string& shared() const { return shared_; }
  const std::string& node() const { return node_; }
  std::string configuration() const { return folder_.file("slurm.conf"); }
  std::vector<std::string> environment() const { return {"SLURM_CONF=" + configuration()}; }

  // A Slurm client (sbatch, squeue, ...) run in the shared folder.
  program_result run(const std::string& client, const std::vector<std::string>& args) const {
    return run_executable(installed_program(client), args, shared_, environment());
  }

  // sbatch --parsable with args: the job id, empty when sbatch refused.
  std::string submit(const std::vector<std::string>& args) const {
    std::vector<std::string> words = {"--parsable"};
    words.insert(words.end(), args.begin(), args.end());
    const program_result submitted = run("sbatch", words);
    if (submitted.exit_status != 0) return {};
    std::string id = submitted.output.substr(0, submitted.output.find_first_of(";\n"));
    return id;
  }

  // "<job id> <state> <reason>" for each job or array task, one a line,
  // from squeue over the jobs of name (all jobs when name is empty).
  std::string queue(const std::string& name = "") const {
    std::vector<std::string> args = {"--noheader", "--array", "--format=%i %T %r"};
    if (!name.empty()) args.push_back("--name=" + name);
    return run("squeue", args).output;
  }

  // The daemons' logs, for the message of a failed check.
  std::string logs() const {
    std::string text;
    for (const char* name : {"munged.out", "slurmctld.log", "slurmctld.out", "slurmd.log", "slurmd.out"}) {
      std::string log = folder_.read(name);
      if (log.size() > 4000) log = "..." + log.substr(log.size() - 4000);
      text += std::string("== ") + name + "\n" + log;
    }
    return text;
  }

 private:
  static std::string short_host_name() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    std::string host = name;
    return host.substr(0, host.find('.'));
  }

  static std::string user_name() {
    const passwd* entry = getpwuid(geteuid());
    return entry != nullptr ? entry->pw_name : "root";
  }

  // At least four CPUs, whatever this machine has, so that an array's
  // throttle and not the node's size is what holds tasks back; slurmd
  // takes the configured count (config_overrides) instead of draining the
  // node for having fewer.
  static int cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int count = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::max(count, 4);
  }

  // 128 random bytes, readable by the owner only, as munged demands.
  bool write_munge_key() const {
    const std::string key = folder_.file("munge.key");
    std::ifstream random("/dev/urandom", std::ios::binary);
    char bytes[128];
    if (!random.read(bytes, sizeof bytes)) return false;
    {
      std::ofstream out(key, std::ios::binary);
      if (!out.write(bytes, sizeof bytes)) return false;
    }
    return chmod(key.c_str(), 0600) == 0;
  }

  bool write_configuration() {
    slurmctld_port_ = free_port();
    slurmd_port_ = free_port();
    if (slurmctld_port_ == 0 || slurmd_port_ == 0 || slurmd_port_ == slurmctld_port_) return false;
    const std::string& f = folder_.path();
    const std::string user = user_name();
    std::ofstream conf(configuration());
    conf << "ClusterName=sorvektest\n"
         << "SlurmctldHost=" << node_ << "(127.0.0.1)\n"
         << "SlurmctldPort=" << slurmctld_port_ << "\n"
         << "SlurmdPort=" << slurmd_port_ << "\n"
         << "SlurmUser=" << user << "\n"
         << "SlurmdUser=" << user << "\n"
         << "AuthType=auth/munge\n"
         << "CredType=cred/munge\n"
         << "AuthInfo=socket=" << f << "/munge.socket,cred_expire=5\n"
         << "StateSaveLocation=" << f << "/state\n"
         << "SlurmdSpoolDir=" << f << "/spool\n"
         << "SlurmctldPidFile=" << f << "/slurmctld.pid\n"
         << "SlurmdPidFile=" << f << "/slurmd.pid\n"
         << "SlurmctldLogFile=" << f << "/slurmctld.log\n"
         << "SlurmdLogFile=" << f << "/slurmd.log\n"
         // The system's plugstack.conf belongs to the system's cluster.
         << "PlugStackConfig=" << f << "/plugstack.conf\n"
         << "MailProg=/bin/true\n"
         << "ProctrackType=proctrack/linuxproc\n"
         << "TaskPlugin=task/none\n"
         << "JobAcctGatherType=jobacct_gather/none\n"
         << "AccountingStorageType=accounting_storage/none\n"
         << "JobCompType=jobcomp/none\n"
         << "MpiDefault=none\n"
         << "SelectType=select/cons_tres\n"
         << "SelectTypeParameters=CR_CPU\n"
         << "SlurmdParameters=config_overrides\n"
         // Pending jobs are looked at every second, not every 30 or 60: a
         // requeued task or a released throttle slot starts without delay.
         << "SchedulerParameters=sched_interval=1,bf_interval=1\n"
         << "ReturnToService=2\n"
         // A task that ignores SIGTERM is killed 5 s later, not 30.
         << "KillWait=5\n"
         << "MinJobAge=300\n"
         << "SlurmctldDebug=info\n"
         << "SlurmdDebug=info\n"
         << "NodeName=" << node_ << " NodeAddr=127.0.0.1 CPUs=" << cpus() << " State=UNKNOWN\n"
         << "PartitionName=test Nodes=" << node_ << " Default=YES MaxTime=INFINITE State=UP\n";
    std::ofstream(f + "/plugstack.conf");
    return static_cast<bool>(conf);
  }

  void start() {
    using std::chrono::seconds;
    const std::string& f = folder_.path();
    munged_ = daemon_process({installed_program("munged"), "--foreground",
                              "--socket=" + f + "/munge.socket", "--key-file=" + f + "/munge.key",
                              "--pid-file=" + f + "/munged.pid", "--log-file=" + f + "/munged.log",
                              "--seed-file=" + f + "/munged.seed"},
                             f + "/munged.out");
    if (!wait_until([&] { return std::filesystem::exists(f + "/munge.socket") || !munged_.running(); },
                    seconds(10)) ||
        !munged_.running()) {
      failure_ = "munged did not start\n" + logs();
      return;
    }
    slurmctld_ = daemon_process({installed_program("slurmctld"), "-D", "-f", configuration()},
                                f + "/slurmctld.out", environment());
    slurmd_ = daemon_process({installed_program("slurmd"), "-D", "-f", configuration(), "-N", node_},
                             f + "/slurmd.out", environment());
    const bool idle = wait_until(
        [&] {
          if (!slurmctld_.running() || !slurmd_.running()) return true;
          const program_result state = run("sinfo", {"--noheader", "--Node", "--format=%T"});
          return state.exit_status == 0 && state.output == "idle\n";
        },
        seconds(30));
    if (!slurmctld_.running()) failure_ = "slurmctld exited";
    else if (!slurmd_.running()) failure_ = "slurmd exited";
    else if (!idle) failure_ = "the node was not idle within 30 s";
    if (!failure_.empty()) failure_ += "\n" + logs();
  }

  // Cancels every job and waits, up to KillWait and a margin, until the
  // queue is empty, so that no job's processes outlive the cluster. Tasks
  // are named <array job>_<task>: after a requeue slurmctld no longer
  // finds an array task by its own job id.
  void cancel_all_jobs() const {
    std::istringstream jobs(run("squeue", {"--noheader", "--array", "--format=%i"}).output);
    std::vector<std::string> ids;
    for (std::string id; jobs >> id;) ids.push_back(id);
    if (ids.empty()) return;
    run("scancel", ids);
    wait_until([&] { return run("squeue", {"--noheader"}).output.empty(); }, std::chrono::seconds(15));
  }

  // The children of the test process that this cluster's jobs left: they
  // carry its SLURM_CONF, or have exited (a slurmstepd that ended after
  // the test became its parent) and wait to be reaped.
  std::vector<pid_t> left_processes() const {
    std::vector<pid_t> left;
    const std::string mark = std::string("SLURM_CONF=") + configuration() + '\0';
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = read_proc_file(entry.path() / "stat");
      std::istringstream after_name(stat.substr(stat.rfind(')') + 1));
      char state = 0;
      pid_t parent = 0;
      if (!(after_name >> state >> parent) || parent != getpid()) continue;
      const std::string environ_text = read_proc_file(entry.path() / "environ");
      if (state == 'Z' || environ_text.find(mark) != std::string::npos) left.push_back(std::stoi(name));
    }
    return left;
  }

  void end_left_processes() const {
    for (int round = 0; round < 50; ++round) {
      const std::vector<pid_t> left = left_processes();
      if (left.empty()) return;
      for (const pid_t pid : left) kill(pid, SIGKILL);
      for (const pid_t pid : left) waitpid(pid, nullptr, 0);
    }
  }

  scratch_directory folder_;
  std::string missing_;
  std::string failure_;
  std::string shared_;
  std::string node_;
  int slurmctld_port_ = 0;
  int slurmd_port_ = 0;
  daemon_process munged_;
  daemon_process slurmctld_;
  daemon_process slurmd_;
};

}  // namespace sorvek::test_support
