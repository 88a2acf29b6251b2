/* A GTK 3 text box for end-to-end tests: an entry, or a multi-line editor
 * with --multiline. It mirrors its text into a file on every change and
 * counts the Alt chords that reach it past the input method; the pre-edit
 * text goes to OUT_FILE.preedit.
 *   gtk_target OUT_FILE TITLE [--multiline]
 * With KALAMORA_TARGET_TIMESTAMPS set it prints each change as
 * "<monotonic ns> text|preedit <length in characters>" (benchmarks). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static const char* out_path;
static gboolean timestamps;
static int alt_chords;

static long long now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static void save(const char* text) {
    if (timestamps) {
        printf("%lld text %ld\n", now_ns(), g_utf8_strlen(text, -1));
        fflush(stdout);
    }
    g_file_set_contents(out_path, text, -1, NULL); /* atomic: a temporary file, then rename */
}

static void on_entry_changed(GtkEditable* editable, gpointer data) {
    (void)data;
    save(gtk_entry_get_text(GTK_ENTRY(editable)));
}

static void on_buffer_changed(GtkTextBuffer* buffer, gpointer data) {
    GtkTextIter start, end;
    (void)data;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    save(text);
    g_free(text);
}

static void on_preedit(GtkWidget* widget, const char* preedit, gpointer data) {
    char path[4096];
    (void)widget;
    (void)data;
    if (timestamps) {
        printf("%lld preedit %ld\n", now_ns(), g_utf8_strlen(preedit, -1));
        fflush(stdout);
    }
    snprintf(path, sizeof path, "%s.preedit", out_path);
    g_file_set_contents(path, preedit, -1, NULL);
}

/* Runs after the input method and the widget: only keys nobody took. */
static gboolean on_key_after(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    (void)widget;
    (void)data;
    if (event->state & GDK_MOD1_MASK) {
        char path[4096], count[32];
        snprintf(path, sizeof path, "%s.alt", out_path);
        snprintf(count, sizeof count, "%d", ++alt_chords);
        g_file_set_contents(path, count, -1, NULL);
        return TRUE;
    }
    return FALSE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 3) return 2;
    out_path = argv[1];
    timestamps = g_getenv("KALAMORA_TARGET_TIMESTAMPS") != NULL;
    gboolean multiline = argc > 3 && strcmp(argv[3], "--multiline") == 0;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[2]);
    gtk_window_set_default_size(GTK_WINDOW(window), 500, multiline ? 300 : 60);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget* text;
    if (multiline) {
        text = gtk_text_view_new();
        g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)), "changed", G_CALLBACK(on_buffer_changed), NULL);
    } else {
        text = gtk_entry_new();
        g_signal_connect(text, "changed", G_CALLBACK(on_entry_changed), NULL);
    }
    g_signal_connect(text, "preedit-changed", G_CALLBACK(on_preedit), NULL);
    g_signal_connect_after(text, "key-press-event", G_CALLBACK(on_key_after), NULL);
    gtk_container_add(GTK_CONTAINER(window), text);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(text);
    save("");
    gtk_main();
    return 0;
}
