// The sign-in screen's texts in its three languages (French, English,
// Spanish), set again at every change of language.
#include "app/shell/windows_login_view.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/shell/windows_login_widgets.h"

using windows_login_widgets::StoryPicture;

// Picks each text through the state's language, then runs the steps that depend on text lengths.
// The constructor calls it once, and languageChanged calls it afterwards. The sign-in button's
// label is not set here: refresh() owns it, because it goes blank while busy.
void WindowsLoginView::retranslate() {
  // The literals hold accented letters as UTF-8, hence fromUtf8 rather than a Latin-1 conversion.
  auto T = [this](const char* fr, const char* en, const char* es) {
    return state_->t(QString::fromUtf8(fr), QString::fromUtf8(en), QString::fromUtf8(es));
  };
  title_->setText(T("Bienvenue sur TavrinoShop", "Welcome to TavrinoShop", "Bienvenido a TavrinoShop"));
  subtitle_->setText(T("Connectez-vous à votre espace de travail.", "Sign in to your workspace.",
                       "Accede a tu espacio de trabajo."));
  google_->setText(T("Continuer avec Google", "Continue with Google", "Continuar con Google"));
  google_->setToolTip(T("Choisissez votre compte Google dans le navigateur.",
                        "Choose your Google account in your browser.", "Elige tu cuenta de Google en el navegador."));
  googleNote_->setText(T("Connexion sécurisée dans votre navigateur", "Secure sign-in in your browser",
                         "Inicio seguro en el navegador"));
  separator_->setText(T("ou avec votre e-mail", "or with your email", "o con tu correo"));
  emailLabel_->setText(T("Adresse e-mail", "Email address", "Correo electrónico"));
  email_->setPlaceholderText(T("nom@entreprise.fr", "name@company.com", "nombre@empresa.com"));
  passwordLabel_->setText(T("Mot de passe", "Password", "Contraseña"));
  eye_->setToolTip(T("Afficher / masquer le mot de passe", "Show / hide password", "Mostrar / ocultar contraseña"));
  // The action's text repeats the tool tip, so both follow the language.
  eye_->setText(eye_->toolTip());
  rememberBox_->setText(T("Mémoriser mon e-mail", "Remember my email", "Recordar mi correo"));
  rememberBox_->setToolTip(T("Seule l’adresse e-mail est mémorisée sur cet ordinateur.",
                             "Only your email is saved on this computer.", "Solo se guarda tu correo en este equipo."));
  forgotten_->setText(T("Mot de passe oublié ?", "Forgot your password?", "¿Olvidaste tu contraseña?"));
  discoverText_->setText(T("Vous découvrez TavrinoShop ?", "New to TavrinoShop?", "¿Nuevo en TavrinoShop?"));
  signUp_->setText(T("Essayer gratuitement", "Try for free", "Probar gratis"));
  partnerText_->setText(T("Vous accompagnez des entreprises ?", "Do you support businesses?", "¿Apoyas a empresas?"));
  partner_->setText(T("Devenir partenaire", "Become a partner", "Ser socio"));
  about_->setText(T("Qui sommes-nous ?", "About us", "Quiénes somos"));
  android_->setText(T("Application Android", "Android app", "App Android"));
  // The indexes follow the order in which build() made the cards: stock, appointment, ticket,
  // growth. A line break inside a text gives a card of two lines.
  storyCards_[0]->setText(T("Stock\nArticles disponibles", "Inventory\nItems available", "Inventario\nArtículos disponibles"));
  storyCards_[1]->setText(T("Rendez-vous · 14:30", "Appointment · 14:30", "Cita · 14:30"));
  storyCards_[2]->setText(T("Ticket imprimé  ✓", "Ticket printed  ✓", "Recibo impreso  ✓"));
  storyCards_[3]->setText(T("Mon entreprise\nse développe", "My growing\nbusiness", "Mi empresa\ncrece"));
  // The headline is kept in two properties rather than set as text: restyle() joins them and
  // colours the second part with the accent, and can do so again after a theme change without
  // knowing the language.
  headline_->setProperty("lead", T("Votre métier ", "Your business ", "Tu negocio "));
  headline_->setProperty("accent", T("prend vie.", "comes to life.", "cobra vida."));
  trades_->setText(T("Commerce · Clinique · Borlette", "Retail · Clinic · Lottery", "Comercio · Clínica · Lotería"));
  // The new texts change the cards' sizes, so they are placed again on the picture.
  static_cast<StoryPicture*>(storyPicture_)->placeCards();
  restyle();  // the headline's accent part and the language underline
  // Needed besides restyle(), which returns early until the view has been polished and would then
  // leave the sign-in label unset.
  refresh();
  // The language is part of relayout()'s fit key, so a longer or shorter translation makes the
  // card's scale be worked out again.
  relayout();
}
