import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "happy-dom",
    environmentOptions: {
      // Style sheets are not loaded in unit tests; adding a link element must not log an error.
      happyDOM: { settings: { handleDisabledFileLoadingAsSuccess: true } },
    },
    include: ["test/**/*.test.ts"],
    setupFiles: ["test/setup.ts"],
    restoreMocks: true,
  },
});
