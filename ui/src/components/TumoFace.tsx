import { useEffect, useRef } from "react";

// The assistant's face: a speech-bubble body whose hidden parts each mood shows; the motion lives in the styles
// (none under reduced motion).
export const MOODS = [
  "idle", "wake", "listen", "think", "slow", "happy", "chart", "done", "review", "confused", "stopped", "error",
] as const;
export type Mood = (typeof MOODS)[number];

// Every face on the page blinks at once, every few seconds, for as long as the style's short blink takes. A blink
// drawn as an animation that repeats for ever (it holds still 94% of the time) has the web view redraw the page
// every frame while a face is shown, which is always: the toolbar carries one.
export const BLINK_EVERY_MS = 4000;
export const BLINK_MS = 240;
const faces = new Set<SVGSVGElement>();
let blinking: ReturnType<typeof setInterval> | null = null;

function blink() {
  for (const face of faces) {
    face.classList.add("tumo-blinking");
    setTimeout(() => face.classList.remove("tumo-blinking"), BLINK_MS);
  }
}

function useBlink() {
  const ref = useRef<SVGSVGElement>(null);
  useEffect(() => {
    const face = ref.current;
    if (!face) return;
    faces.add(face);
    blinking ??= setInterval(blink, BLINK_EVERY_MS);
    return () => {
      faces.delete(face);
      if (faces.size === 0 && blinking !== null) {
        clearInterval(blinking);
        blinking = null;
      }
    };
  }, []);
  return ref;
}

export function TumoFace({ mood = "idle", className = "" }: { mood?: Mood; className?: string }) {
  const ref = useBlink();
  return (
    <svg ref={ref} className={`tumo tumo-${mood} ${className}`.trim()} viewBox="0 0 32 32" aria-hidden="true">
      <path className="tumo-body" d="M6 4h20a4 4 0 0 1 4 4v12a4 4 0 0 1-4 4H14l-6 5v-5H6a4 4 0 0 1-4-4V8a4 4 0 0 1 4-4z" />
      <circle className="tumo-cheek" cx="8.5" cy="17" r="1.6" />
      <circle className="tumo-cheek" cx="23.5" cy="17" r="1.6" />
      <g className="tumo-eyes">
        <ellipse className="tumo-eye" cx="11.5" cy="12.5" rx="1.6" ry="2.2" />
        <ellipse className="tumo-eye tumo-eye-right" cx="20.5" cy="12.5" rx="1.6" ry="2.2" />
      </g>
      <path className="tumo-mouth" d="M12.5 17.5q3.5 3 7 0" />
      <path className="tumo-part tumo-happy" d="M9.5 13q2-2.5 4 0M18.5 13q2-2.5 4 0" />
      <path className="tumo-part tumo-wink" d="M18.5 12.5h4" />
      <path className="tumo-part tumo-sleepy" d="M9.5 12.5h4M18.5 12.5h4" />
      <path className="tumo-part tumo-crossed" d="M10 11l3 3M13 11l-3 3M19 11l3 3M22 11l-3 3" />
      <path className="tumo-part tumo-brows-up" d="M9.5 8.5q2-1.5 4 0M18.5 8.5q2-1.5 4 0" />
      <path className="tumo-part tumo-brows-knit" d="M9.5 8l4 1.5M22.5 8l-4 1.5" />
      <path className="tumo-part tumo-flat" d="M13 18.5h6" />
      <path className="tumo-part tumo-frown" d="M12.5 19.5q3.5-3 7 0" />
      <path className="tumo-part tumo-wavy" d="M12 18.5q1-1 2 0t2 0 2 0 2 0" />
      <ellipse className="tumo-part tumo-open" cx="16" cy="18.5" rx="2" ry="1.6" />
      <g className="tumo-part tumo-dots">
        <circle cx="13" cy="18.5" r="0.9" />
        <circle cx="16" cy="18.5" r="0.9" />
        <circle cx="19" cy="18.5" r="0.9" />
      </g>
      <path className="tumo-part tumo-drop" d="M26 6q1.5 2 0 3t0-3z" />
      <text className="tumo-part tumo-z" x="24" y="8">
        z
      </text>
      <path className="tumo-part tumo-sparkle" d="M27 3v4M25 5h4" />
      <g className="tumo-part tumo-check">
        <circle cx="26" cy="24" r="3.5" />
        <path d="M24.5 24l1 1 2-2" />
      </g>
    </svg>
  );
}
