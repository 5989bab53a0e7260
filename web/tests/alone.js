// Runs one test command and fails when any process it started outlives it:
// a browser, a driver, xvfb-run's X server. The command runs in a session of
// its own, with a mark in its environment that every process it starts
// inherits; when it has ended, whatever still carries the mark or stands in
// its session is listed, ended, and fails the test.
//
//     node alone.js COMMAND [ARG...]
//
// Exits with the command's status, or 1 when something was left running.
'use strict';

const childProcess = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');

const mark = `TARGYAK_TEST_RUN=${crypto.randomBytes(8).toString('hex')}`;

// The processes of the command's session or with the mark, but for zombies
// (their parents reap them) and this one.
function survivors(session) {
    const found = [];
    for (const name of fs.readdirSync('/proc')) {
        const pid = Number(name);
        if (!pid || pid === process.pid) continue;
        let stat;
        let environ = '';
        try {
            stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
            environ = fs.readFileSync(`/proc/${pid}/environ`, 'latin1');
        } catch (e) {
            if (!stat) continue;  // gone meanwhile
        }
        // pid (comm) state ppid pgrp session ...: comm may hold anything.
        const [state, , , sid] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        if (state === 'Z') continue;
        if (Number(sid) === session || environ.split('\0').includes(mark)) {
            let command = '';
            try {
                command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ').trim();
            } catch (e) {
                // gone meanwhile
            }
            found.push({pid, command});
        }
    }
    return found;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function main() {
    const [command, ...args] = process.argv.slice(2);
    if (!command) {
        console.log('usage: alone.js COMMAND [ARG...]');
        return 2;
    }
    const child = childProcess.spawn(command, args, {
        stdio: 'inherit', detached: true,
        env: {...process.env, [mark.split('=')[0]]: mark.split('=')[1]}});
    // A signal to this one (a time-out) goes to the whole session's group.
    for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
        process.on(signal, () => {
            try {
                process.kill(-child.pid, signal);
            } catch (e) {
                // already gone
            }
        });
    }
    const status = await new Promise((resolve) => {
        child.on('error', (e) => {
            console.log(`alone.js: ${command}: ${e.message}`);
            resolve(1);
        });
        child.on('exit', (code, signal) => resolve(code ?? 128 + os.constants.signals[signal]));
    });
    // What ends with the command may take a moment to go: waited for,
    // within a generous limit.
    let left = survivors(child.pid);
    for (const started = Date.now(); left.length && Date.now() - started < 20000; await sleep(100))
        left = survivors(child.pid);
    if (!left.length) return status;
    console.log(`FAIL: ${left.length} processes outlived the test, now ended:`);
    for (const {pid, command: c} of left) {
        console.log(`  ${pid} ${c}`);
        try {
            process.kill(pid, 'SIGKILL');
        } catch (e) {
            // gone meanwhile
        }
    }
    return 1;
}

main().then((status) => process.exit(status), (e) => {
    console.log(e);
    process.exit(1);
});
