"""What the fleet test and its benchmark share: a private folder for Ansible and the
machines, an inventory of local hosts, one run of the sample playbook read through Ansible's
JSON output, and the golden registry export of an installation into a given directory."""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parents[2]
GOLDEN = SOURCE / "tests" / "setupdrv" / "golden"
sys.path.insert(0, str(GOLDEN))
import items_value  # noqa: E402  the golden's own layout of the Items value

DEFAULT_DIRECTORY = "C:\\RVN"


class Fleet:
    """A private folder, removed by close(), holding the machines, the copy of the sample
    playbook the transcripts come back beside, and everything Ansible writes."""

    def __init__(self, build):
        if shutil.which("ansible-playbook") is None:
            raise SystemExit("ansible-playbook is not installed (tools/install-deps installs it)")
        self.build = pathlib.Path(build).resolve()
        self.ntmachine = self.build / "bin" / "ntmachine"
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="fleet-", dir=self.build))
        self.play = self.folder / "play"
        self.play.mkdir()
        shutil.copy(SOURCE / "deploy" / "ansible" / "site.yml", self.play / "site.yml")
        home = self.folder / "home"
        home.mkdir()
        # Ansible writes below its home, its temporary folders and TMPDIR: all in here, so
        # the host's /tmp and ~/.ansible stay as they were.
        self.environment = dict(
            os.environ,
            HOME=str(home),
            TMPDIR=str(self.folder),
            ANSIBLE_HOME=str(home / ".ansible"),
            ANSIBLE_LOCAL_TEMP=str(self.folder / "ansible-local"),
            ANSIBLE_REMOTE_TEMP=str(self.folder / "ansible-remote"),
            ANSIBLE_ROLES_PATH=str(SOURCE / "deploy" / "ansible" / "roles"),
            ANSIBLE_CONFIG=str(self.folder / "no-ansible.cfg"),
            # Debian's ansible carries the JSON report in its ansible.posix collection; the
            # role itself uses ansible.builtin alone.
            ANSIBLE_STDOUT_CALLBACK="ansible.posix.json",
            ANSIBLE_RETRY_FILES_ENABLED="false",
            ANSIBLE_NOCOLOR="1",
        )

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def root(self, host):
        return self.folder / "machines" / host

    def transcript(self, host, name):
        return self.play / "transcripts" / host / name

    def inventory(self, hosts):
        """hosts: {name: {variable: value}}; every host local and its own machine."""
        common = {
            "ansible_connection": "local",
            "ansible_python_interpreter": sys.executable,
            "rovanta_build": str(self.build),
        }
        entries = {name: dict(common, rovanta_root=str(self.root(name)), **variables)
                   for name, variables in hosts.items()}
        path = self.folder / "inventory.json"
        path.write_text(json.dumps({"all": {"hosts": entries}}, indent=1))
        return path

    def playbook(self, hosts, forks, *extra):
        """Runs the sample playbook on `hosts`; returns Ansible's JSON report."""
        started = time.monotonic()
        run = subprocess.run(
            ["ansible-playbook", "-i", str(self.inventory(hosts)), "-f", str(forks),
             str(self.play / "site.yml"), *extra],
            cwd=self.folder, env=self.environment, capture_output=True, text=True)
        try:
            report = json.loads(run.stdout)
        except json.JSONDecodeError:
            raise SystemExit(f"ansible-playbook wrote no JSON report (status {run.returncode}):\n"
                             f"{run.stdout}\n{run.stderr}")
        return Report(report, time.monotonic() - started)

    def tool(self, host, *arguments, text=True):
        """ntmachine on the host's machine; its output as bytes when not `text`, for what
        holds the machine's code page."""
        return command([str(self.ntmachine), "--root", str(self.root(host)), *arguments], text)


def command(argv, text=True):
    """The standard output of a command that must succeed."""
    run = subprocess.run(argv, capture_output=True, text=text)
    if run.returncode != 0:
        raise SystemExit(f"{' '.join(argv)}: status {run.returncode}: {run.stderr}")
    return run.stdout


class Report:
    """Ansible's JSON report of one playbook run."""

    def __init__(self, report, seconds):
        self.seconds = seconds  # the whole ansible-playbook run
        self.stats = report["stats"]
        self.tasks = [task for play in report["plays"] for task in play["tasks"]]

    def failed(self, host):
        """What the host's failed task said, for a report."""
        for task in self.tasks:
            result = task["hosts"].get(host, {})
            if result.get("failed") and not result.get("failed_when_result") is False:
                return f'{task["task"]["name"]}: {result.get("msg")}'
        return None

    def results(self, task_name):
        """{host: result} of every task of that name, a role's task named without its
        role (the last one wins)."""
        found = {}
        for task in self.tasks:
            if task["task"]["name"].split(" : ", 1)[-1] == task_name:
                found.update(task["hosts"])
        return found


def reg_text(text):
    """A text as REGEDIT4 quotes it."""
    return text.replace("\\", "\\\\").replace('"', '\\"')


def golden_software(directory, customer, organization):
    """The golden export of HKEY_LOCAL_MACHINE\\Software after a fresh installation into
    `directory` (as setup records it: capitals, no closing backslash) for these names: the
    installation into C:\\RVN's golden with the directory and the names put in, and the
    group's Items value rebuilt from its item list in the golden's own layout."""
    text = (GOLDEN / "software.reg").read_text()
    names = {"CustomerName": "Ada Lovelace", "Organization": "Analytical Engines"}
    for value, name in (("CustomerName", customer), ("Organization", organization)):
        old = f'"{value}"="{reg_text(names[value])}"\n'
        assert text.count(old) == 1, old
        text = text.replace(old, f'"{value}"="{reg_text(name)}"\n')
    text = text.replace(reg_text(DEFAULT_DIRECTORY + "\\"), reg_text(directory + "\\"))
    text = text.replace(f'"{reg_text(DEFAULT_DIRECTORY)}"', f'"{reg_text(directory)}"')
    lines = (GOLDEN / "program_group.txt").read_text().splitlines()
    items = [line.replace(DEFAULT_DIRECTORY + "\\", directory + "\\")
             for line in lines if line and not line.startswith("#")]
    data = b"".join(item.encode("ascii") + b"\0" for item in items) + b"\0"
    value = re.compile(r'^"Items"=hex\(7\):(?:.*\\\n)*.*\n', re.M)
    return value.sub(lambda _: items_value.hex_lines("Items", data), text)


def golden_devclaim():
    return (GOLDEN / "devclaim.reg").read_text()
