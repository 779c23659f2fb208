#!/usr/bin/env python3
"""Checks the commands of README.md in the README's order, as a newcomer on a fresh clone
meets them.

    scripts/check_readme.py [--run] [--no-build]

Every command line of the README's code blocks is taken in order (lines that are settings
text, such as "[Ports]" or "Name=Rowlook", are no commands).

- A command that builds makes its build folder known: ./run.sh (build-run/), ./test.sh
  (build/), scripts/package.sh (build-package/), scripts/build.sh DIR.
- Every build path that a command names (build-run/bin/meter-simulator, ...) must be made by
  the build of an earlier command: looked up in that build folder's ninja graph when the
  folder exists, else in a scratch folder configured as that command configures it (nothing
  is compiled). Files copied from data/ (bin/demo/..., bin/samples/...) count when data/
  holds them. A program the command starts from the repository must exist.
- With --run, the commands that need no window, no root and no serial device are run too,
  when every build folder they name exists: with HOME in a scratch folder (so "~" never
  touches the user's home), the offscreen Qt platform, from the repository's folder. The
  meter simulator runs until stopped: it must still run after a few seconds and have printed
  its pseudo-terminal. The benchmarks are only checked (they take minutes and gigabytes).
  With --no-build the building commands are not run either (CI has run ./test.sh and
  scripts/package.sh before); their folders count as made all the same.

Exit status 0 when every command passed, 1 otherwise.
"""
import argparse
import fnmatch
import glob
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)

# What the building commands make: folder, build type and the cmake options they pass. The
# options are looked for in the script itself, so a change there cannot go unnoticed here.
BUILDERS = {
    './run.sh': ('build-run', 'RelWithDebInfo', ['-DQUELLMARK_TESTS=OFF', '-DQUELLMARK_BENCHES=OFF']),
    './test.sh': ('build', 'Debug', []),
    'scripts/package.sh': ('build-package', 'Release',
                           ['-DQUELLMARK_TESTS=OFF', '-DQUELLMARK_BENCHES=OFF', '-DCMAKE_INSTALL_PREFIX=/usr']),
}
WINDOW_PROGRAMS = {'Tallymere', 'Corvelle', 'Rowlook'}
# Programs that run until they are stopped, and how long they must stay up.
SERVERS = {'meter-simulator': 3.0}
SECTIONS_NOT_RUN = {'Benchmarks': 'a benchmark (minutes and gigabytes)'}
BUILD_PATH = re.compile(r'^(build(?:-[A-Za-z0-9_]+)?)(?:/(.*))?$')
ASSIGNMENT = re.compile(r'^[A-Za-z_][A-Za-z0-9_]*=')
COMMAND_TIMEOUT = 900


def code_lines(readme):
    """(section, line) of every line of the README's code blocks, in order."""
    section = ''
    fenced = False
    previous_blank = True
    in_block = False
    for raw in open(readme, encoding='utf-8').read().splitlines():
        line = raw.rstrip()
        if line.startswith('```'):
            fenced = not fenced
            previous_blank = False
            continue
        if fenced:
            yield section, line.strip()
            continue
        if line.startswith('## '):
            section = line[3:].strip()
        indented = line.startswith('    ') and line.strip() != ''
        if indented and (previous_blank or in_block):
            in_block = True
            yield section, line.strip()
        elif line.strip() == '':
            pass
        else:
            in_block = False
        previous_blank = line.strip() == ''


def split_command(line):
    """(assignments, words) of a command line, or None when the line is no command."""
    try:
        words = shlex.split(line, comments=True)
    except ValueError:
        return None
    assignments = []
    while words and ASSIGNMENT.match(words[0]):
        assignments.append(words.pop(0))
    if not words:
        return None
    program = words[0]
    if '=' in program.split('/')[0] or program.startswith('['):
        return None
    if program.startswith(('./', '/')) or BUILD_PATH.match(program) or os.path.exists(os.path.join(REPO, program)):
        return assignments, words
    if program == 'sudo' or shutil.which(program):
        return assignments, words
    return None


def builder_of(assignments, words):
    """(folder, build type, options) a building command makes, or None."""
    program = words[0]
    if program in BUILDERS:
        return BUILDERS[program]
    if program == 'scripts/build.sh' and len(words) >= 2:
        build_type = 'Debug'
        for a in assignments:
            if a.startswith('QUELLMARK_BUILD_TYPE='):
                build_type = a.split('=', 1)[1]
        return words[1].rstrip('/'), build_type, words[2:]
    return None


def project_version():
    text = open(os.path.join(REPO, 'CMakeLists.txt'), encoding='utf-8').read()
    match = re.search(r'project\(\s*\w+\s+VERSION\s+([0-9.]+)', text)
    return match.group(1) if match else '*'


class Graphs:
    """The ninja graph of each build folder: the real one, or a scratch configuration."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.folders = {}

    def folder(self, name, build_type, options):
        if name not in self.folders:
            real = os.path.join(REPO, name)
            if os.path.isfile(os.path.join(real, 'build.ninja')):
                self.folders[name] = real
            else:
                where = os.path.join(self.scratch, 'configure', name)
                command = ['cmake', '-S', REPO, '-B', where, '-G', 'Ninja',
                           '-DCMAKE_BUILD_TYPE=' + build_type] + options
                done = subprocess.run(command, capture_output=True, text=True)
                if done.returncode != 0:
                    raise RuntimeError('cannot configure %s as the README builds it:\n%s' % (name, done.stderr))
                self.folders[name] = where
        return self.folders[name]

    @staticmethod
    def makes(folder, path):
        done = subprocess.run(['ninja', '-C', folder, '-t', 'query', path], capture_output=True, text=True)
        return done.returncode == 0


def check_builders():
    problems = []
    for program, (folder, _, options) in BUILDERS.items():
        text = open(os.path.join(REPO, program), encoding='utf-8').read()
        if folder not in text:
            problems.append('%s no longer names %s/' % (program, folder))
        if options and ' '.join(o for o in options if 'INSTALL_PREFIX' not in o) not in text:
            problems.append('%s no longer passes %s; update BUILDERS in %s' % (program, ' '.join(options),
                                                                             os.path.basename(__file__)))
    return problems


def path_problem(word, made, graphs):
    """Why a build path named by a command is not made by an earlier command, or None."""
    match = BUILD_PATH.match(word)
    name, rest = match.group(1), match.group(2) or ''
    if name not in made:
        return '%s: no command before it builds %s/' % (word, name)
    rest = rest.rstrip('/')
    if not rest:
        return None
    real = os.path.join(REPO, name)
    if any(c in rest for c in '*?['):
        if os.path.isdir(real):
            return None if glob.glob(os.path.join(real, rest)) else '%s matches nothing in %s/' % (word, name)
        if made[name][0] == 'scripts/package.sh':
            package = 'quellmark_%s_amd64.deb' % project_version()
            return None if fnmatch.fnmatch(package, rest) else '%s is not the package %s' % (word, package)
        return None
    folder = graphs.folder(name, made[name][1], made[name][2])
    if Graphs.makes(folder, rest):
        return None
    if rest.startswith('bin/') and os.path.exists(os.path.join(REPO, 'data', rest[4:])):
        return None if Graphs.makes(folder, 'copy_data') else '%s: %s/ copies no data' % (word, name)
    return '%s is not made by %s (%s/)' % (word, made[name][0], name)


def why_not_run(section, assignments, words, no_build):
    program = words[0]
    if program == './run.sh' or os.path.basename(program) in WINDOW_PROGRAMS:
        return 'opens a window'
    if builder_of(assignments, words) and no_build:
        return 'a build; run before this check'
    if section in SECTIONS_NOT_RUN:
        return SECTIONS_NOT_RUN[section]
    if program == 'sudo':
        return 'changes the system'
    if any(w.startswith('/dev/tty') for w in words):
        return 'needs a serial device'
    for w in words:
        match = BUILD_PATH.match(w)
        if match and not os.path.isdir(os.path.join(REPO, match.group(1))) and not builder_of(assignments, words):
            return '%s/ is not built here' % match.group(1)
    return None


def run(line, words, scratch):
    environment = dict(os.environ)
    home = os.path.join(scratch, 'home')
    runtime = os.path.join(scratch, 'runtime')
    os.makedirs(home, exist_ok=True)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    environment.update(HOME=home, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM='offscreen')
    environment.pop('XDG_DATA_HOME', None)
    server = SERVERS.get(os.path.basename(words[0]))
    output = os.path.join(scratch, 'output.txt')
    with open(output, 'w') as out:
        process = subprocess.Popen(['bash', '-c', line], cwd=REPO, env=environment, stdout=out,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        try:
            if server is not None:
                time.sleep(server)
                alive = process.poll() is None
                os.killpg(process.pid, signal.SIGTERM)
                process.wait(timeout=30)
                first = open(output).readline().strip()
                if not alive:
                    return 'ended by itself: ' + open(output).read()[-2000:]
                if not first.startswith('/dev/'):
                    return 'printed no pseudo-terminal first: ' + first
                return None
            code = process.wait(timeout=COMMAND_TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            return 'still running after %d s' % COMMAND_TIMEOUT
    if code != 0:
        return 'ended with %d: %s' % (code, open(output).read()[-2000:])
    return None


def main():
    parser = argparse.ArgumentParser(description='Checks the commands of README.md in order.')
    parser.add_argument('--run', action='store_true', help='also run the commands that need no window')
    parser.add_argument('--no-build', action='store_true', help='do not run the building commands')
    parser.add_argument('--readme', default=os.path.join(REPO, 'README.md'))
    args = parser.parse_args()

    failures = check_builders()
    for problem in failures:
        print('FAIL  ' + problem)
    made = {}
    with tempfile.TemporaryDirectory() as scratch:
        graphs = Graphs(scratch)
        for section, line in code_lines(args.readme):
            command = split_command(line)
            if command is None:
                continue
            assignments, words = command
            problems = []
            program = words[0]
            builder = builder_of(assignments, words)
            if builder:
                made[builder[0]] = (program, builder[1], builder[2])
            if program.startswith('./') or program.startswith('scripts/'):
                if not os.access(os.path.join(REPO, program), os.X_OK):
                    problems.append('%s is no program of the repository' % program)
            try:
                for word in words:
                    value = word.split('=', 1)[1] if word.startswith('--') and '=' in word else word
                    if value.startswith('./'):
                        value = value[2:]
                    if BUILD_PATH.match(value):
                        problem = path_problem(value, made, graphs)
                        if problem:
                            problems.append(problem)
            except RuntimeError as error:
                problems.append(str(error))
            reason = why_not_run(section, assignments, words, args.no_build)
            if not problems and args.run and reason is None:
                problem = run(line, words, scratch)
                if problem:
                    problems.append(problem)
                state = 'ran'
            else:
                state = 'checked' + ('' if reason is None or not args.run else ' (not run: %s)' % reason)
            if problems:
                failures.extend(problems)
                print('FAIL  [%s] %s' % (section, line))
                for problem in problems:
                    print('        ' + problem)
            else:
                print('ok    [%s] %s: %s' % (section, line, state))
    if failures:
        print('check_readme: %d problem(s)' % len(failures))
        return 1
    print('check_readme: every command of the README works in its order')
    return 0


if __name__ == '__main__':
    sys.exit(main())
