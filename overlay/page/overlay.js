// Lumacast's follow alert page. It listens to the program's event stream and shows each new
// follow, one at a time, or (?show=latest, ?show=count) one line that follows the state.
// Every text from the stream is put in with textContent: a name is shown, never run.
(function () {
    "use strict";

    var params = new URLSearchParams(window.location.search);
    var mode = params.get("show");
    if (mode !== "latest" && mode !== "count") {
        mode = "alerts";
    }
    document.documentElement.classList.add("show-" + mode);
    var stage = document.getElementById("stage");

    // Pending alerts this many or more are folded into one line ("40 new followers"): a wave
    // of follow bots must not hold the screen for minutes. The program folds the new followers
    // of a sync by the same number. Follows that come while a wave waits join it.
    var WAVE_FROM = 5;
    // The first follow of a quiet time waits this long, so that a burst arriving over the
    // next moments is seen whole and folded.
    var GATHER_MS = 1200;
    var LEAVE_MS = 500;
    var PAUSE_MS = 400;

    function alertMs() {
        var css = getComputedStyle(document.documentElement).getPropertyValue("--alert-seconds");
        var seconds = parseFloat(css);
        if (!(seconds > 0 && seconds < 600)) {
            seconds = 5;
        }
        return seconds * 1000;
    }

    var sound = new Audio("alert.wav");
    sound.preload = "auto";

    function chime() {
        try {
            sound.currentTime = 0;
            var played = sound.play();
            if (played && played.catch) {
                // A browser that allows no sound without a click still shows the alert.
                played.catch(function () {});
            }
        } catch (e) {
            // Sound is a nicety; the alert stands without it.
        }
    }

    function element(tag, className, text) {
        var el = document.createElement(tag);
        el.className = className;
        if (text !== undefined) {
            el.textContent = text;
        }
        return el;
    }

    // --- alerts ---

    var pending = []; // {name: "..."} or {wave: N}
    var busy = false; // an alert is on screen, or the first of a burst is being gathered

    function size(item) {
        return item.wave ? item.wave : 1;
    }

    function fold() {
        var waitingWave = pending.some(function (item) {
            return item.wave;
        });
        if (pending.length < WAVE_FROM && !(waitingWave && pending.length > 1)) {
            return;
        }
        var total = 0;
        for (var i = 0; i < pending.length; i++) {
            total += size(pending[i]);
        }
        pending = [{ wave: total }];
    }

    function add(item) {
        pending.push(item);
        fold();
        if (!busy) {
            busy = true;
            window.setTimeout(showNext, GATHER_MS);
        }
    }

    function showNext() {
        var item = pending.shift();
        if (!item) {
            busy = false;
            return;
        }
        var box = element("div", "alert");
        if (item.wave) {
            box.classList.add("wave");
            var words = item.wave === 1 ? " new follower" : " new followers";
            box.appendChild(element("div", "alert-name", item.wave.toLocaleString() + words));
        } else {
            box.classList.add("follow");
            box.appendChild(element("div", "alert-title", "New follower"));
            box.appendChild(element("div", "alert-name", item.name));
        }
        stage.textContent = "";
        stage.appendChild(box);
        chime();
        window.setTimeout(function () {
            box.classList.add("leaving");
            window.setTimeout(function () {
                if (box.parentNode) {
                    box.parentNode.removeChild(box);
                }
                window.setTimeout(showNext, PAUSE_MS);
            }, LEAVE_MS);
        }, alertMs());
    }

    // --- the latest follower and the count ---

    var shown = null;

    function showLine(label, value) {
        if (value === shown) {
            return;
        }
        var line = element("div", "line" + (shown === null ? "" : " changed"));
        line.appendChild(element("span", "label", label));
        line.appendChild(element("span", "value", value));
        stage.textContent = "";
        stage.appendChild(line);
        shown = value;
    }

    function showState(state) {
        if (mode === "latest" && typeof state.latest === "string" && state.latest !== "") {
            showLine("Latest follower", state.latest);
        } else if (mode === "count" && typeof state.count === "number") {
            showLine("Followers", state.count.toLocaleString());
        }
    }

    // --- the stream ---

    function parse(text) {
        try {
            var data = JSON.parse(text);
            return data && typeof data === "object" ? data : null;
        } catch (e) {
            return null;
        }
    }

    function connect() {
        var source = new EventSource("events");
        source.addEventListener("follow", function (e) {
            var data = parse(e.data);
            if (mode === "alerts" && data && typeof data.name === "string") {
                add({ name: data.name });
            }
        });
        source.addEventListener("wave", function (e) {
            var data = parse(e.data);
            if (mode === "alerts" && data && typeof data.count === "number" && data.count > 0) {
                add({ wave: data.count });
            }
        });
        source.addEventListener("state", function (e) {
            var data = parse(e.data);
            if (data) {
                showState(data);
            }
        });
        source.addEventListener("error", function () {
            // While Lumacast is away the browser tries again by itself (the stream's retry
            // time). An answer that is no stream (an old address after a new key) closes the
            // source for good: start over now and then, in case the program comes back.
            if (source.readyState === EventSource.CLOSED) {
                source.close();
                window.setTimeout(connect, 10000);
            }
        });
    }

    connect();
})();
