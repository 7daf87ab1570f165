#!/usr/bin/python3
# How long a quit takes, in each state the program can be in with a Whisper
# model of the real Small model's size: idle, a live session on it, a file
# job on it, a recovery loading it (also while the live model's warm-up loads
# the same file), a recovery decoding with it. Run by hand,
# e.g. on two busy cores:
#
#   taskset -c 0,1 stress-ng --cpu 2 &
#   taskset -c 0,1 bench/quit/quit_times.py BUILD/Lodra/lodra BUILD/fixtures --runs 3
#
# The program runs on an X server and an audio server of the script's own
# (Xvfb, PulseAudio with a virtual microphone), in a home of its own. For
# each state the script brings the program there, asks it to quit (SIGTERM,
# which ends its event loop as Ctrl+Q and -lodraQuit do), and prints how
# long it took to end, its exit status, and what it left: the count of
# recovery attempts, the session's journal and recording, records.
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid
import wave


def wait_for(predicate, timeout, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


class Servers:
    """A private Xvfb and PulseAudio with a microphone fed by a null sink."""

    def __init__(self, root):
        self.root = root
        number = os.path.join(root, "display")
        self.xvfb = subprocess.Popen(["sh", "-c", "exec Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>'%s'"
                                      % number], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.exists(number) and open(number).read().endswith("\n"), 30):
            raise SystemExit("Xvfb did not start")
        self.display = ":" + open(number).read().strip()
        pulse = os.path.join(root, "pulse")
        os.makedirs(pulse, mode=0o700)
        self.socket = os.path.join(pulse, "native")
        env = {"XDG_RUNTIME_DIR": pulse, "HOME": pulse, "PATH": "/usr/bin:/bin"}
        self.pulse = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr",
             "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + self.socket,
             "-L", "module-null-sink sink_name=vmic_sink rate=48000"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.server = "unix:" + self.socket
        if not wait_for(lambda: self.pactl("info"), 30):
            raise SystemExit("PulseAudio did not start")
        self.pactl("load-module", "module-remap-source", "master=vmic_sink.monitor", "source_name=vmic")
        self.pactl("set-default-source", "vmic")

    def pactl(self, *args):
        return subprocess.run(["pactl", "-s", self.server, *args], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def play(self, wav):
        return subprocess.Popen(["paplay", "-s", self.server, "-d", "vmic_sink", wav])

    def close(self):
        for p in (self.pulse, self.xvfb):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def speech_wav(fixtures, seconds, path):
    """The fixture's spoken sentence again and again, a second of quiet between."""
    with wave.open(os.path.join(fixtures, "audio", "speech16k.wav")) as w:
        sentence = w.readframes(w.getnframes()) + b"\0\0" * 16000
        params = w.getparams()
    frames = b""
    while len(frames) < seconds * 16000 * 2:
        frames += sentence
    with wave.open(path, "wb") as out:
        out.setparams(params)
        out.writeframes(frames)


def has_open(pid, path):
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                if os.readlink("/proc/%d/fd/%s" % (pid, fd)) == path:
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True).stdout.split()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("lodra")
    parser.add_argument("fixtures", help="the build's fixtures folder")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--states", default="idle,live,file,recovery-load,recovery-load+warm-up,recovery-decode")
    args = parser.parse_args()
    lodra = os.path.abspath(args.lodra)
    model_fixture = os.path.join(args.fixtures, "whisper", "small-fixed", "ggml-small.bin")

    root = tempfile.mkdtemp(prefix="quit-times.")
    servers = Servers(root)
    try:
        home = os.path.join(root, "home")
        data = os.path.join(home, ".local", "share", "Lodra")
        config = os.path.join(home, ".config", "Lodra")
        run = os.path.join(root, "run")
        for d in (data, config):
            os.makedirs(d)
        os.makedirs(run, mode=0o700)
        model = os.path.join(data, "Models", "openai_whisper-small", "ggml-small.bin")
        os.makedirs(os.path.dirname(model))
        os.link(model_fixture, model)
        speech = os.path.join(root, "speech.wav")
        speech_wav(args.fixtures, 60, speech)
        recording_wav = os.path.join(root, "five-minutes.wav")
        speech_wav(args.fixtures, 300, recording_wav)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_RUNTIME_DIR=run,
                   DISPLAY=servers.display, PULSE_SERVER=servers.server, QT_QPA_PLATFORM="xcb")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        sessions = os.path.join(data, "Sessions")

        def settings(live, file="apple-speech"):
            with open(os.path.join(config, "settings.json"), "w") as out:
                json.dump({"lodra.diarization": False, "lodra.saveAudio": True, "lodra.language": "en",
                           "lodra.onboarding.done": True, "lodra.window.closeAction": "background",
                           "lodra.liveModelID": live, "lodra.fileModelID": file}, out)

        def cut_session():
            os.makedirs(sessions, exist_ok=True)
            sid = str(uuid.uuid4()).upper()
            journal = os.path.join(sessions, sid + ".journal")
            with open(journal, "w") as out:
                out.write(json.dumps({"type": "session", "version": 1, "id": sid, "started": "2026-03-01T09:00:00Z",
                                      "modelName": "Whisper Small", "modelID": "small"}) + "\n")
                out.write(json.dumps({"type": "segment", "time": "00:00", "text": "hello", "elapsed": 1,
                                      "audioEnd": 1.0}) + "\n")
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", recording_wav, "-c:a", "aac", "-b:a", "48k",
                            "-ar", "16000", "-ac", "1", "-movflags", "+frag_keyframe+empty_moov+default_base_moof",
                            "-frag_duration", "1000000", os.path.join(sessions, sid + ".m4a")], check=True)
            return journal

        def files_in(folder, ext):
            try:
                return [f for f in os.listdir(folder) if f.endswith(ext)]
            except OSError:
                return []

        for state in args.states.split(","):
            for run_index in range(args.runs):
                for folder in ("Sessions", "Records", "Audio"):
                    shutil.rmtree(os.path.join(data, folder), ignore_errors=True)
                # "+warm-up": the live model is the same one, which the program
                # warms up as the recovery loads it.
                settings("small" if state in ("live", "recovery-load+warm-up") else "apple-speech",
                         "small" if state == "file" else "apple-speech")
                journal = cut_session() if state.startswith("recovery") else None
                program = subprocess.Popen([lodra], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                player = None
                note = ""
                try:
                    if not wait_for(lambda: xdotool(env, "search", "--onlyvisible", "--name", "^Lodra$"), 120):
                        raise RuntimeError("no window")
                    window = xdotool(env, "search", "--onlyvisible", "--name", "^Lodra$")[0]
                    if state == "live":
                        # The model's trial (the first time), then its warm-up; then Ctrl+R.
                        xdotool(env, "windowfocus", "--sync", window)
                        xdotool(env, "key", "--clearmodifiers", "ctrl+r")
                        if not wait_for(lambda: files_in(sessions, ".journal"), 300):
                            raise RuntimeError("the session did not start")
                        player = servers.play(speech)
                        time.sleep(15)  # a quarter of a minute of speech, decoded as it comes
                    elif state == "file":
                        # The File transcription page, its "Add files" button, the file's
                        # path typed into the dialog (where the window shows them at its
                        # default size, 1240 x 800).
                        xdotool(env, "windowfocus", "--sync", window)
                        for x, y in (("98", "138"), ("1120", "291")):
                            xdotool(env, "mousemove", "--window", window, x, y, "click", "1")
                            time.sleep(2)
                        xdotool(env, "type", "--delay", "20", speech)
                        xdotool(env, "key", "Return")
                        # The model's trial (the first time), its load, then the decode.
                        if not wait_for(lambda: has_open(program.pid, model), 300, 0.01):
                            raise RuntimeError("the job did not load the model")
                        while wait_for(lambda: has_open(program.pid, model), 1.0, 0.01):
                            pass
                        note = "decoding"
                    elif state.startswith("recovery"):
                        attempts = journal[:-len(".journal")] + ".attempts"
                        if not wait_for(lambda: os.path.exists(attempts), 300):
                            raise RuntimeError("the recovery did not start")
                        if state.startswith("recovery-load"):
                            note = "model file open" if has_open(program.pid, model) else "model file closed"
                        else:
                            wait_for(lambda: has_open(program.pid, model), 120, 0.01)
                            # Loaded once the file stays closed for a second.
                            while wait_for(lambda: has_open(program.pid, model), 1.0, 0.01):
                                pass
                            note = "decoding"
                    else:
                        time.sleep(2)
                    # SIGTERM quits as Ctrl+Q or -lodraQuit do, without the start-up of a
                    # second launch in the figure.
                    start = time.monotonic()
                    program.send_signal(signal.SIGTERM)
                    try:
                        status = program.wait(300)
                    except subprocess.TimeoutExpired:
                        status = "still running"
                    took = time.monotonic() - start
                finally:
                    if player:
                        player.kill()
                        player.wait()
                    if program.poll() is None:
                        program.send_signal(signal.SIGKILL)
                        program.wait()
                left = []
                if journal:
                    attempts = journal[:-len(".journal")] + ".attempts"
                    if os.path.exists(attempts):
                        left.append("attempts=" + open(attempts).read().strip())
                left.append("journals=%d" % len(files_in(sessions, ".journal")))
                left.append("recordings=%d" % len(files_in(sessions, ".m4a")))
                left.append("records=%d" % len(files_in(os.path.join(data, "Records"), ".json")))
                print("%-16s run %d: %6.1f s  status %s  %s  %s" % (state, run_index + 1, took, status, " ".join(left),
                                                                     note), flush=True)
    finally:
        servers.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
