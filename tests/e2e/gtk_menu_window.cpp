/* A GTK 3 window with a menu bar ("_Tools", "_Help") above a text entry,
 * for end-to-end tests. It prints one line when a menu opens and one when
 * the entry's text changes, so a test can see a key reach a menu:
 *   gtk_menu_window TITLE
 * Output lines: "ready", "menu <label>", "text <entry text>". */
#include <gtk/gtk.h>
#include <cstdio>

static void say(const char* what, const char* detail) {
    printf("%s %s\n", what, detail);
    fflush(stdout);
}

static void on_menu_shown(GtkWidget* menu, gpointer label) {
    (void)menu;
    say("menu", (const char*)label);
}

static void on_text_changed(GtkEditable* entry, gpointer data) {
    (void)data;
    say("text", gtk_entry_get_text(GTK_ENTRY(entry)));
}

static void add_menu(GtkWidget* bar, const char* mnemonic, const char* label) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(mnemonic);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label("Nothing"));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    g_signal_connect(menu, "show", G_CALLBACK(on_menu_shown), (gpointer)label);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "kalamora-gtk");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 150);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* bar = gtk_menu_bar_new();
    add_menu(bar, "_Tools", "Tools");
    add_menu(bar, "_Help", "Help");
    GtkWidget* entry = gtk_entry_new();
    g_signal_connect(entry, "changed", G_CALLBACK(on_text_changed), NULL);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(entry);
    say("ready", "");
    gtk_main();
    return 0;
}
