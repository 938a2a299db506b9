// A kestrava-sim of the caller's own: started as a child process, its address read from the line
// it prints, stopped on request. The gallery and the browser tests that stop a simulator use it.
import { spawn } from 'node:child_process';

// spawnSimulator runs binary with args and env and gives {url, port, stop} once it prints its
// address; it fails if the simulator stops first or does not start within 20 s.
export async function spawnSimulator(binary, args, env) {
  const child = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  let errors = '';
  child.stderr.on('data', (chunk) => { errors = (errors + chunk).slice(-4000); });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('kestrava-sim did not start within 20 s')), 20000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = /open (http:\S+)/.exec(output);
      if (found) {
        clearTimeout(timer);
        resolve(found[1].replace(/\/?$/, '/'));
      }
    });
    child.on('error', (error) => { clearTimeout(timer); reject(error); });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`kestrava-sim stopped with status ${code}: ${errors.trim()}`));
    });
  });
  const stop = async () => {
    if (child.exitCode !== null) return;
    const exited = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await exited;
  };
  return { url, port: Number(new URL(url).port), stop };
}
